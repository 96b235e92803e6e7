#pragma once
// The page commands whose bodies belong to start-up, quit and restart:
// `app_restart`, `update_install`, `update_install_cancel`, `app_quit`,
// `complete_identity_migration` and
// `quit_required_update`.

#include "base/error.hpp"

namespace wynd {

Status register_startup_commands();

}  // namespace wynd
