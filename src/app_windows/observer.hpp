#pragma once
// The window observer's start and stop; built with the observation subsystem.

namespace wynd::shell {
class AppHandle;
}

namespace wynd::app_windows {
void start(const shell::AppHandle& app);
void stop();
}  // namespace wynd::app_windows
