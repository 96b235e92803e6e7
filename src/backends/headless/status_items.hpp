#pragma once
// The headless desktop's status area: the items with their icon, tooltip,
// menu and left-click setting, and where each sits as a test sets it (its
// button window's frame, screen and occlusion; an item that was never
// placed, or is hidden, cannot be measured). The control socket reads them
// ({"op":"status_items"}), places them ({"op":"status_item"}) and clicks
// them ({"op":"status_click"}).

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/status_items.hpp"

namespace wynd::headless {

struct StatusItemState {
    platform::StatusItemSpec spec;
    std::optional<platform::SystemRect> frame;  // none: never placed
    std::optional<std::uint32_t> screen;
    bool hidden = false;
    bool unoccluded = true;
};

class HeadlessStatusItems final : public platform::StatusItems {
public:
    Status create(platform::StatusItemSpec spec) override;
    bool exists(std::string_view id) const override;
    Status set_menu(std::string_view id, platform::MenuPtr menu) override;
    Status set_left_click_menu(std::string_view id, bool opens) override;
    std::optional<platform::StatusItemPlace> place(std::string_view id) const override;
    void on_place_change(std::function<void()> handler) override { place_handler_ = std::move(handler); }

    // Main thread.
    const std::map<std::string, StatusItemState, std::less<>>& items() const { return items_; }
    StatusItemState* item(std::string_view id);
    // The user clicks the item (or presses, enters, …): the event goes to
    // its handler with the item's frame as its rectangle, in points.
    Status event(std::string_view id, platform::TrayEvent event);
    // The desktop takes the item away.
    void remove(std::string_view id);
    // Tells the place handler (after a test moved an item or the screens).
    void place_changed();

private:
    std::function<void()> place_handler_;
    std::map<std::string, StatusItemState, std::less<>> items_;
};

}  // namespace wynd::headless
