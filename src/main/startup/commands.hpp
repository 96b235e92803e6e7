#pragma once
// The page commands whose bodies belong to start-up, quit and restart:
// `app_restart`, `app_quit`, `complete_identity_migration` and
// `quit_required_update`.

#include "base/error.hpp"

namespace wynd {

Status register_startup_commands();

}  // namespace wynd
