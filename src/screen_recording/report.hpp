#pragma once
// Publishing the Screen Recording status as a permission fact; built with the capabilities subsystem.

#include <optional>
#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::screen_recording {
void report(const shell::AppHandle& app, const std::string& action, std::optional<std::string> error_kind = {});
}  // namespace wynd::screen_recording
