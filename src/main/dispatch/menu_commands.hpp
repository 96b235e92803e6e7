#pragma once
// The bodies of the menu commands: `menu_render`, `menu_quit`,
// `menu_bar_read`, `menu_edit_owner` and `menu_edit_steps`.

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> menu_commands();

}  // namespace wynd::dispatch
