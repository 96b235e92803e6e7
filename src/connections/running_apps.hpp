#pragma once
// The running-applications observers; built with the observation subsystem.

namespace wynd::shell {
class AppHandle;
}

namespace wynd::connections {
// Registers the launch and termination observers and publishes once.
void observe_running_apps(const shell::AppHandle& app);
}  // namespace wynd::connections
