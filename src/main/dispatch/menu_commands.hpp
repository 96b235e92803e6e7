#pragma once
// The bodies of the menu commands: `menu_render`, `menu_quit`,
// `menu_bar_read`, `menu_edit_owner` and `menu_edit_steps`.

#include "base/error.hpp"

namespace wynd::dispatch {

// Wires the five commands above into the command table.
Status register_menu_commands();

}  // namespace wynd::dispatch
