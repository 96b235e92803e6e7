#pragma once
// Wires every command whose body exists into the command table. Each module
// that serves commands offers one registration function; this is the one
// place that calls them all. Called once while the application is set up,
// before any page call (a second call is harmless: it changes nothing).

#include "base/error.hpp"

namespace wynd::dispatch {

Status register_all_commands();

}  // namespace wynd::dispatch
