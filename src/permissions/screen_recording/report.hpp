#pragma once
// The Screen Recording permission facts: a checked fact with the Status read
// afresh, and a denied fact for a refused capture.

#include <optional>
#include <string>
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::screen_recording {

// A checked fact with `action` and, after a failure, its error kind. Also
// sent with "restart" when the application schedules a restart.
void report(const shell::AppHandle& app, const std::string& action, std::optional<std::string> error_kind = {});

// A denied fact for the refused `operation` with the permission `granted`.
void report_denied(const shell::AppHandle& app, std::string_view operation, bool granted);

}  // namespace wynd::screen_recording
