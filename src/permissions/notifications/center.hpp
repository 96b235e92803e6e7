#pragma once
// The notification permission and the desktop's notification centre: the
// bundle test every entry point starts with, the three permission
// operations with their facts, filing and removing requests, the pictures
// written for attachments, and the user's responses handed to `responded`
// on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/exec/future.hpp"
#include "platform/os_version.hpp"
#include "runtime/notification.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::notifications {

inline constexpr std::string_view NOT_INSTALLED = "Open the installed Wynd app to use notifications.";
inline constexpr std::string_view NO_ANSWER = "The notification center did not answer.";

enum class Permission { granted, denied, undetermined, unsupported };

// "granted", "denied", "undetermined", "unsupported".
std::string_view word(Permission permission);

// The answer of every permission operation. JSON: `supported`,
// `permission`, `reason` (always written, null when absent).
struct State {
    bool supported = true;
    Permission permission = Permission::undetermined;
    std::optional<std::string> reason;

    static State unsupported();
    nlohmann::ordered_json to_json() const;
};

// Where an answer that waits for the centre goes: called once, on the
// executor's task pool when the centre (or the opener) answered, or at once
// on the caller's thread when nobody had to be asked.
using StateDone = std::function<void(Result<State>)>;

// The permission as the centre reports it now. Blocking.
Result<State> state(const shell::AppHandle& app);

// "read", "request" or "openSettings", then one permission fact; the
// answer goes to `done`, and no thread waits for the centre or the opener
// meanwhile. A centre that never answers never calls `done`.
void operate(const shell::AppHandle& app, std::string_view operation, StateDone done);
// The same, waited for (blocking; never on the task pool).
Result<State> operate(const shell::AppHandle& app, std::string_view operation);

namespace platform {

// Whether the executable's folder is "MacOS" inside "Contents" (exact case),
// on the path the system reports.
bool bundled();
bool bundled(const std::filesystem::path& executable);
// The path `bundled()` tests from now on; nullopt reads the real one again,
// an empty path is one that cannot be read. For tests.
void set_executable_path(std::optional<std::filesystem::path> path);

// Sets the response receiver (responses reach `responded` on the main
// thread) and removes the pictures of processes no longer running. Fails
// outside an application bundle.
Status install(const shell::AppHandle& app);

Result<State> state(const shell::AppHandle& app);
void state(const shell::AppHandle& app, StateDone done);

// The System Settings link for the notification settings.
std::string settings_link(const std::optional<std::string>& bundle_identifier, wynd::platform::OsVersion version);

// The category of an action list: "wynd.job.open-read", "wynd.job.open",
// "wynd.job.read", or none.
std::optional<std::string> category_of(const std::vector<Action>& actions);

// Files the notification for `consumer`; the centre's answer comes later
// (nothing, or its refusal). Fails at once for a refused sound or picture.
Result<base::Future<std::optional<std::string>>> add(const shell::AppHandle& app, const std::string& consumer,
                                                     const Notification& notification,
                                                     std::optional<std::span<const std::uint8_t>> picture);

// Removes the pending, then the delivered notifications under the request
// identifiers; nothing for an empty list or outside a bundle.
void dismiss(const shell::AppHandle& app, const std::vector<std::string>& identifiers);

// The folder the pictures are written to: "wynd-notifications" in the
// user's runtime folder when it is ours and private, else in the
// application's cache folder. Created private; refused unless it is a
// folder we own without group or other bits.
Result<std::filesystem::path> picture_folder(const shell::AppHandle& app);

}  // namespace platform
}  // namespace wynd::notifications
