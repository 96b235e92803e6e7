#pragma once
// The page commands whose bodies belong to start-up, quit and restart:
// `app_restart`, `update_install`, `update_install_cancel`, `app_quit`,
// `complete_identity_migration` and
// `quit_required_update`.

#include <vector>

#include "dispatch/command_table.hpp"

namespace wynd {

std::vector<dispatch::Command> startup_commands();

}  // namespace wynd
