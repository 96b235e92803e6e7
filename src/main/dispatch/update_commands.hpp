#pragma once
// The page commands of the update state and the channel choice:
// `read_update_state`, `read_update_channel` and `select_update_channel`.

#include "base/error.hpp"

namespace wynd::dispatch {

// Wires the three commands above into the command table.
Status register_update_commands();

}  // namespace wynd::dispatch
