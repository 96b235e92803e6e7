#pragma once
// The interface commands of pages (`skin_read`, `skin_load`, `skin_reset`,
// `skin_theme`, `experimental_ui`, `window_read`, `window_set_pinned`) and the
// operations behind them and behind the runtime's `experimentalUI` request.
// Checks run in the order feature, page, switch; the first refusal answers.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "interface/skin/switcher.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

inline constexpr std::string_view INVALID_THEME = "Invalid theme.";
inline constexpr std::string_view NOT_COBALT = "Only Cobalt reports themes.";

using StatusDone = std::function<void(Result<nlohmann::ordered_json>)>;

// Back to Lantern (a restore, or a reset of the preference when Lantern is
// already in use and selected).
void select(const shell::AppHandle& app, Done done);
// Zoded UD on (the default remote address, never the saved one) or off.
void set_experimental(const shell::AppHandle& app, bool on, Done done);
// The interface status object {available, enabled, error, phase, uncertain},
// after a read (`on` absent) or a switch.
void host_command(const shell::AppHandle& app, std::optional<bool> on, StatusDone done);
// The status object from the grants and a snapshot.
nlohmann::ordered_json status_object(const shell::AppHandle& app, const Snapshot& snapshot);
// Whether `theme` is 1 to 80 bytes of a-z, 0-9 and "-".
bool valid_theme(std::string_view theme);

// The seven page commands.
std::vector<dispatch::Command> commands();

}  // namespace wynd::skin
