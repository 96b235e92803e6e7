#pragma once
// The bodies of the commands that the dispatcher serves itself:
// `developer_menu`, `acknowledgements_shown`,
// `window_set_traffic_lights_dimmed` and `window_presence_followed`.

#include "base/error.hpp"

namespace wynd::dispatch {

// Wires the four commands above into the command table.
Status register_core_commands();

}  // namespace wynd::dispatch
