#pragma once
// The page commands of the displays' render frames (`render_frame_identity`,
// `render_frame_move`, `focus_render_frame`, `display_facts`) and of the
// overlay's islands (`islands_publish`, `islands_read`, `islands_start_drag`,
// `islands_cancel_drag`, `islands_follow_pointer`).

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> display_commands();

}  // namespace wynd::dispatch
