#pragma once
// The bodies of the commands that the dispatcher serves itself:
// `developer_menu`, `acknowledgements_shown`,
// `window_set_traffic_lights_dimmed` and `window_presence_followed`.

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> core_commands();

}  // namespace wynd::dispatch
