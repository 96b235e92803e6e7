#pragma once
// The notification commands: the permission's three for Wynd's own pages and
// the remote interface's page, and the remote page's bridge.

#include "base/error.hpp"

namespace wynd::dispatch {

// Wires the commands; called once by `register_all_commands`.
Status register_notification_commands();

}  // namespace wynd::dispatch
