#pragma once
// The application menu and status item as the application core uses them.
// The menus are built with the main window subsystem; until then installing
// them does nothing.

#include <memory>
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

Status install(const shell::AppHandle& app);
// Enables the items only the default interface serves when it is current.
void sync_skins(const shell::AppHandle& app);
// Brings the View menu's full-screen item in line with the main window after
// it was shown or hidden (main thread).
void sync_fullscreen_menu(const shell::AppHandle& app);

// A check item of the application menu.
class CheckItem {
public:
    virtual ~CheckItem() = default;
    virtual Status set_checked(bool checked) = 0;
    virtual Status set_enabled(bool enabled) = 0;
};

// The check item with `id` among the application menu's items and
// submenus; none while the menu is not built.
std::shared_ptr<CheckItem> app_menu_check(const shell::AppHandle& app, std::string_view id);

}  // namespace wynd::menu
