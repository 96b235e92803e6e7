#pragma once
// The application menu: the product items of the application submenu,
// Lantern's view items at the top of the Window submenu, the Developer
// submenu while developers are granted, the `view` submenu while a
// full-screen-capable window is in use, and the one handler of every menu
// event of the application (menu bar and status item alike). Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::platform {
class Menu;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

struct Item;

// Creates the menu states, the status item `wynd-overlay` and edits the
// menu bar. Its error ends start-up.
Status install(const shell::AppHandle& app);
// The handler of every menu event: native actions, the Edit rerouting, the
// escape menu, the developer simulation, and the rest to Lantern's page.
void on_menu_event(const shell::AppHandle& app, const std::string& id);

// Enables the items only the default interface serves when it is current.
void sync_skins(const shell::AppHandle& app);
// Brings the `view` submenu in line with the interface and the main window
// after it was shown or hidden (main thread).
void sync_fullscreen_menu(const shell::AppHandle& app);

// A check item of the application menu.
class CheckItem {
public:
    virtual ~CheckItem() = default;
    virtual Status set_checked(bool checked) = 0;
    virtual Status set_enabled(bool enabled) = 0;
};

// The check item with `id` among the direct children of the application
// menu's top-level submenus; none without a menu bar or such an item.
std::shared_ptr<CheckItem> app_menu_check(const shell::AppHandle& app, std::string_view id);
// Sets, for each item naming a check item of the application menu, its
// checked and then its enabled state; failures are dropped.
void sync_app_menu(const shell::AppHandle& app, const std::vector<Item>& items);

// Builds the Developer submenu and inserts it before the last top-level
// submenu.
Status install_developer(const shell::AppHandle& app, platform::Menu& bar);
// The ids that need the developer grant.
bool developer_item(std::string_view id);
// The developer simulation switch and its stub both on, or the account's
// grant.
bool developer_granted(const shell::AppHandle& app);

}  // namespace wynd::menu
