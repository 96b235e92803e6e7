#pragma once
// The page commands of the update state, the channel choice, the feed check
// and the download: `read_update_state`, `read_update_channel`,
// `select_update_channel`, `check_update` and `download_update`.

#include "base/error.hpp"

namespace wynd::dispatch {

// Wires the commands above into the command table.
Status register_update_commands();

}  // namespace wynd::dispatch
