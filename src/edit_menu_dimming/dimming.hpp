#pragma once
// Undo and Redo availability reported per web view; built with the main window subsystem.

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::edit_menu_dimming {
void forget(const shell::AppHandle& app, const std::string& label);
}  // namespace wynd::edit_menu_dimming
