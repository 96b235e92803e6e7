#pragma once
// Joins the page commands of every module that serves some into the command
// table. Each such module declares its commands in one list of its own; this
// is the one place that gathers them all.

#include <vector>

#include "base/error.hpp"
#include "dispatch/command_table.hpp"

namespace wynd::dispatch {

// The serving modules' lists, joined in the order of set-up. Builds new
// handlers on every call; installs nothing.
std::vector<Command> all_commands();

// Installs `all_commands()` into the command table. Called once while the
// application is set up, before any page call; a second call changes nothing
// and gives the first call's outcome (a name declared twice, for one, fails
// every call).
Status register_all_commands();

}  // namespace wynd::dispatch
