#include "interface/skin/escape_menu.hpp"

#include "interface/menu/tray.hpp"
#include "interface/menu_bar/state.hpp"
#include "interface/skin/commands.hpp"
#include "interface/skin/switcher.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"

namespace wynd::skin {

Result<std::string> tray_icon(const shell::AppHandle& app) {
    if (!app.facilities().status_items.exists(menu::tray::ID)) return base::fail(std::string(TRAY_UNAVAILABLE));
    return std::string(menu::tray::ID);
}

Status show_escape_menu(const shell::AppHandle& app, const context::Url& address) {
    auto& menus = app.facilities().menus;
    auto menu = menus.new_menu();
    for (auto item : {platform::Menus::item("experimental:skin", "Zoded UD: " + address.host.value_or(""), false),
                      platform::Menus::item("experimental:restore", "Open default UI"), platform::Menus::separator(),
                      platform::Menus::item("experimental:quit", "Quit Wynd")}) {
        if (auto added = menu->append(std::move(item)); !added) return added;
    }
    auto item = tray_icon(app);
    if (!item) return base::fail(item.error());
    if (auto set = app.facilities().status_items.set_menu(*item, std::move(menu)); !set) return set;
    return menu_bar::set_left_click_menu(app, *item, false);
}

Status clear_escape_menu(const shell::AppHandle& app) {
    auto menu = app.facilities().menus.new_menu();
    auto item = tray_icon(app);
    if (!item) return base::fail(item.error());
    if (auto set = app.facilities().status_items.set_menu(*item, std::move(menu)); !set) return set;
    return menu_bar::set_left_click_menu(app, *item, true);
}

bool on_tray(const shell::AppHandle& app, const std::string& id) {
    if (id == "experimental:quit") {
        request_quit(app);
        return true;
    }
    if (id == "experimental:restore") {
        if (!TRANSITIONING.load()) set_experimental(app, false, [](Result<Snapshot>) {});
        return true;
    }
    return false;
}

}  // namespace wynd::skin
