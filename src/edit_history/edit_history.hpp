#pragma once
// Edit-menu history ownership per web view; built with the main window subsystem.

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::edit_history {
void forget(const shell::AppHandle& app, const std::string& label);
void reconcile(const shell::AppHandle& app);
}  // namespace wynd::edit_history
