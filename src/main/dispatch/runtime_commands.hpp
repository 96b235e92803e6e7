#pragma once
// The page commands of the runtime host and its bridge: the connection, the
// fetch proxy (`runtime_connection`, `runtime_fetch`,
// `runtime_fetch_abort`) and the relay's store (`store_head`, `store_read`,
// `store_append`, `store_checkpoint`).

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> runtime_commands();

}  // namespace wynd::dispatch
