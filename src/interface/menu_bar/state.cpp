#include "interface/menu_bar/state.hpp"

#include <chrono>

#include "base/log.hpp"
#include "interface/menu/tray.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/preference.hpp"
#include "overlay/displays/macos.hpp"
#include "shell/app.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd::menu_bar {
namespace {

// The measurement, on the main thread.
MenuBarState measure(const shell::AppHandle& app) {
    auto place = app.facilities().status_items.place(menu::tray::ID);
    if (!place) return {};
    const auto screens = app.facilities().screens.list();
    const double top = screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
    MenuBarState state;
    state.supported = true;
    const auto& f = place->frame;
    state.bounds = islands::geometry::Bounds{f.x, top - (f.y + f.height), f.width, f.height};
    if (place->screen) {
        for (const auto& screen : screens) {
            if (screen.number != place->screen) continue;
            if (auto id = displays::macos::screen_id(screen)) state.display_id = *id;
            break;
        }
    }
    state.visible = place->unoccluded && state.display_id.has_value();
    return state;
}

}  // namespace

nlohmann::ordered_json to_json(const MenuBarState& state) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["supported"] = state.supported;
    out["bounds"] = islands::geometry::to_json(state.bounds);
    out["displayId"] = state.display_id ? nlohmann::ordered_json(*state.display_id) : nlohmann::ordered_json(nullptr);
    out["visible"] = state.visible;
    return out;
}

nlohmann::ordered_json to_json(const Click& click) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["bounds"] = click.bounds;
    out["button"] = click.button;
    return out;
}

Result<MenuBarState> read(const shell::AppHandle& app) {
    auto measured = app.run_on_main_thread_and_wait(
        [app]() -> std::optional<MenuBarState> {
            if (!app.facilities().status_items.exists(menu::tray::ID)) return std::nullopt;
            return measure(app);
        },
        std::chrono::seconds(2));
    if (!measured) return std::unexpected(measured.error());
    if (!*measured) return base::fail("Menu bar icon unavailable");
    return **measured;
}

Result<MenuBarState> menu_bar_read(const shell::AppHandle& app, const shell::WebviewWindow& caller) {
    if (caller.label() == "overlay" && !skin::current(app)) {
        if (auto allowed = skin::require_shell(app, caller); !allowed) return std::unexpected(allowed.error());
    } else if (auto page = skin::active_page(app, caller); !page) {
        return std::unexpected(page.error());
    }
    return read(app);
}

Status set_left_click_menu(const shell::AppHandle& app, std::string_view item, bool opens) {
    return app.facilities().status_items.set_left_click_menu(item, opens);
}

void on_tray_icon_event(const shell::AppHandle& app, const platform::TrayEvent& event) {
    if (!skin::is_active(app)) return;
    double scale = 1.0;
    if (auto screens = app.facilities().screens.list(); !screens.empty() && screens.front().scale > 0)
        scale = screens.front().scale;
    if (event.kind != platform::TrayEvent::Kind::click || event.button != platform::TrayButton::left ||
        !event.released)
        return;
    islands::geometry::Bounds bounds{event.rect.x, event.rect.y, event.rect.width, event.rect.height};
    if (event.physical) bounds = {bounds.x / scale, bounds.y / scale, bounds.width / scale, bounds.height / scale};
    if (updater::HIDDEN_FOR_INSTALL.load()) {
        (void)app.hide_application();
        return;
    }
    (void)app.show_application();
    auto main = app.get_webview_window("main");
    if (main) (void)main->set_focus();
    // Showing the application also brings it in front of the others.
    if (!main) return;
    if (auto told = main->emit("wynd://menu-bar-click", to_json(Click{bounds, "left"})); !told)
        base::write_stderr("The menu bar click did not reach the page: " + told.error() + "\n");
}

}  // namespace wynd::menu_bar
