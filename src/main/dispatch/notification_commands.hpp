#pragma once
// The notification commands: the permission's three for Wynd's own pages and
// the remote interface's page, and the remote page's bridge.

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> notification_commands();

}  // namespace wynd::dispatch
