#pragma once
// The page commands of the privacy permissions: Screen Recording,
// Accessibility, Automation and folder access.

#include "base/error.hpp"

namespace wynd::dispatch {

// Wires the commands; called once by `register_all_commands`.
Status register_permission_commands();

}  // namespace wynd::dispatch
