#pragma once
// Following the status item's place in the menu bar; built with the main window subsystem.

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu_bar::macos {
Status observe(const shell::AppHandle& app);
void stop();
}  // namespace wynd::menu_bar::macos
