#pragma once
// The status item `wynd-overlay`: its icon and its default menu.

#include <string_view>

#include "platform/menus.hpp"
#include "platform/status_items.hpp"

namespace wynd::menu::tray {

inline constexpr std::string_view ID = "wynd-overlay";

// Open Wynd, a separator, Quit Wynd; enabled, no accelerators.
platform::MenuPtr default_menu(platform::Menus& menus);
// A 44 x 44 RGBA template image.
platform::StatusIcon icon();

}  // namespace wynd::menu::tray
