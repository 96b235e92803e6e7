#pragma once
// The application menu and status item as the application core uses them.
// The menus are built with the main window subsystem; until then installing
// them does nothing.

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

Status install(const shell::AppHandle& app);
// Enables the items only the default interface serves when it is current.
void sync_skins(const shell::AppHandle& app);

}  // namespace wynd::menu
