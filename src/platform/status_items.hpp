#pragma once
// The status-item facility: items in the desktop's status area (the menu
// bar's right side, the panel's indicator area), each with an id, an icon,
// a tooltip and a menu of the menus facility, whether a left click opens
// that menu, the clicks on the item, and where the item sits on screen.
//
// The desktop the application runs on provides it
// (shell::Facilities::status_items); modules reach it through the application
// handle. Every member runs on the main thread. A desktop without a status
// area refuses to make an item.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/menus.hpp"
#include "platform/screens.hpp"

namespace wynd::platform {

// An RGBA picture, 4 bytes a pixel, rows top to bottom. A template picture
// is a mask the desktop tints to its own colours.
struct StatusIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool is_template = false;
};

enum class TrayButton { left, right, middle };

// An event on the item. `rect` is the item's rectangle as the desktop
// reports it, in pixels when `physical`, else in points.
struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave };
    Kind kind = Kind::click;
    TrayButton button = TrayButton::left;
    bool released = true;  // the button went up (clicks)
    SystemRect rect;
    bool physical = false;
};

struct StatusItemSpec {
    std::string id;
    StatusIcon icon;
    std::string tooltip;
    MenuPtr menu;
    bool left_click_menu = true;
    std::function<void(const TrayEvent&)> on_event;
};

// Where the item's button window is: its frame in the system's space
// (bottom-left origin, y upward), the number of the screen showing it (none
// when the window is on no screen), and whether it is at least partly
// uncovered.
struct StatusItemPlace {
    SystemRect frame;
    std::optional<std::uint32_t> screen;
    bool unoccluded = false;
};

class StatusItems {
public:
    virtual ~StatusItems() = default;
    virtual Status create(StatusItemSpec spec) {
        (void)spec;
        return base::fail("This desktop has no status area.");
    }
    virtual bool exists(std::string_view id) const {
        (void)id;
        return false;
    }
    // Replaces the whole menu of the item.
    virtual Status set_menu(std::string_view id, MenuPtr menu) {
        (void)id, (void)menu;
        return base::fail("This desktop has no status area.");
    }
    virtual Status set_left_click_menu(std::string_view id, bool opens) {
        (void)id, (void)opens;
        return base::fail("This desktop has no status area.");
    }
    // None when the item cannot be measured: no such item, the desktop
    // tells no place, or the item is hidden.
    virtual std::optional<StatusItemPlace> place(std::string_view id) const {
        (void)id;
        return std::nullopt;
    }
    // `handler` runs on the main thread whenever an item's place may have
    // changed: its window moved, was resized, changed screen or coverage, or
    // the screens changed (replaces the previous one; empty: none).
    virtual void on_place_change(std::function<void()> handler) { (void)handler; }
};

}  // namespace wynd::platform
