#pragma once
// The page commands of the update state, the channel choice, the feed check,
// the download and the recovery window: `read_update_state`,
// `read_update_channel`, `select_update_channel`, `check_update`,
// `download_update`, `retry_required_update` and `open_update_installer`.

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> update_commands();

}  // namespace wynd::dispatch
