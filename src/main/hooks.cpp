#include "main/hooks.hpp"

#include "canvas/marlo_pane/pane.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/wynd_window/presence.hpp"
#include "observation/app_windows/observer.hpp"
#include "overlay/displays/displays.hpp"
#include "runtime/interface_switch.hpp"

namespace wynd {

void install_upward_hooks() {
    set_interface_switch(skin::interface_switch_view());
    app_windows::set_followers({
        .follow = [](const shell::AppHandle& app,
                     std::span<const window_list::Row> rows) { wynd_window::follow(app, rows); },
        .unfollow = [](const shell::AppHandle& app) { wynd_window::unfollow(app); },
    });
    displays::set_page_loading_hook(
        [](const shell::AppHandle& app, const std::string& label) { menu::page_loading(app, label); });
    marlo_pane::mac::set_board_item_hook([](const shell::AppHandle& app, bool enabled) {
        if (auto item = menu::app_menu_check(app, marlo_pane::mac::BOARD_ITEM)) {
            (void)item->set_checked(false);
            (void)item->set_enabled(enabled);
        }
    });
}

}  // namespace wynd
