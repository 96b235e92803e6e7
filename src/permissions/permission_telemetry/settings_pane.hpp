#pragma once
// Opening a System Settings pane for the permission modules: the link is
// handed to the desktop's workspace on the blocking pool.

#include <functional>
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::permission_telemetry {

inline constexpr std::string_view SETTINGS_FAILURE = "System Settings could not be opened.";

// True when the desktop opened `url`; false when it declined, failed, or the
// blocking task ended without an answer. Blocks the caller until then.
bool open_settings_pane(const shell::AppHandle& app, std::string_view url);

// The same answer handed to `done` on the executor's task pool once the
// opener has answered; no thread waits for the opener meanwhile.
void open_settings_pane(const shell::AppHandle& app, std::string_view url, std::function<void(bool opened)> done);

}  // namespace wynd::permission_telemetry
