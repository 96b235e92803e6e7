#pragma once
// Presence facts as the application core calls them; built with the capabilities subsystem.

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::presence_telemetry {
void observe(const shell::AppHandle& app);
void note(const shell::AppHandle& app, const std::string& label);
}  // namespace wynd::presence_telemetry
