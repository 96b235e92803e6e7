#pragma once
// Opening a System Settings pane for the permission modules: the link is
// handed to the desktop's workspace on the blocking pool and awaited.

#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::permission_telemetry {

inline constexpr std::string_view SETTINGS_FAILURE = "System Settings could not be opened.";

// True when the desktop opened `url`; false when it declined, failed, or the
// blocking task ended without an answer. Blocks the caller until then.
bool open_settings_pane(const shell::AppHandle& app, std::string_view url);

}  // namespace wynd::permission_telemetry
