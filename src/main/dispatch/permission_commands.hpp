#pragma once
// The page commands of the privacy permissions: Screen Recording,
// Accessibility, Automation and folder access.

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

std::vector<Command> permission_commands();

}  // namespace wynd::dispatch
