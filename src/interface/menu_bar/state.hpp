#pragma once
// Where the status item `wynd-overlay` sits and whether it can be seen, as
// pages learn it (`menu_bar_read`, `wynd://menu-bar`), and the status
// item's clicks while the remote interface is active
// (`wynd://menu-bar-click`).

#include <optional>
#include <string>

#include "base/error.hpp"
#include "overlay/islands/geometry.hpp"
#include "platform/status_items.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::menu_bar {

struct MenuBarState {
    bool supported = false;
    std::optional<islands::geometry::Bounds> bounds;
    std::optional<std::string> display_id;
    bool visible = false;
    // Every field, the four numbers of `bounds` compared exactly.
    friend bool operator==(const MenuBarState&, const MenuBarState&) = default;
};

// {"supported","bounds","displayId","visible"}.
nlohmann::ordered_json to_json(const MenuBarState& state);

struct Click {
    islands::geometry::Bounds bounds;
    std::string button = "left";
};

// {"bounds","button"}.
nlohmann::ordered_json to_json(const Click& click);

// Measures the item now: "Menu bar icon unavailable" without it; the
// unsupported state when it cannot be measured.
Result<MenuBarState> read(const shell::AppHandle& app);
// The page command: the caller check, then `read`.
Result<MenuBarState> menu_bar_read(const shell::AppHandle& app, const shell::WebviewWindow& caller);
// Whether a left click on the item opens its menu.
Status set_left_click_menu(const shell::AppHandle& app, std::string_view item, bool opens);
// The status item's events (main thread).
void on_tray_icon_event(const shell::AppHandle& app, const platform::TrayEvent& event);

}  // namespace wynd::menu_bar
