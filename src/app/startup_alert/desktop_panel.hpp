#pragma once
// Draws the launch panel with the desktop's own progress panel, when the
// desktop has one (the headless desktop has none and keeps the texts only).

#include "shell/app.hpp"

namespace wynd::startup_alert {

// Installs the panel view factory over `app`'s desktop. The factory holds the
// application weakly: once it is gone, panels are texts only. Main thread.
void use_desktop_panels(const shell::AppHandle& app);

}  // namespace wynd::startup_alert
