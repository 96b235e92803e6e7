#include "main/hooks.hpp"

#include "app/quick_look/panel.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/presence.hpp"
#include "observation/app_windows/observer.hpp"
#include "overlay/displays/displays.hpp"
#include "runtime/interface_switch.hpp"
#include "updates/updater/install_hooks.hpp"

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
    updater::set_install_hooks({
        .close_preview = [] { quick_look::panel::shutdown(); },
        .leader_frame = [](const shell::AppHandle& app) { return displays::leader_render_frame(app); },
        .hand_connection = [](const shell::AppHandle& app, const shell::WebviewWindow& frame,
                              std::string script) { return evaluate_with_connection(app, frame, std::move(script)); },
        .before_restart = [](const shell::AppHandle& app) { wynd_window::health::prepare_shutdown(app); },
    });
    marlo_pane::mac::set_board_item_hook([](const shell::AppHandle& app, bool enabled) {
        if (auto item = menu::app_menu_check(app, marlo_pane::mac::BOARD_ITEM)) {
            (void)item->set_checked(false);
            (void)item->set_enabled(enabled);
        }
    });
}

}  // namespace wynd
