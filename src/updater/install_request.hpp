#pragma once
// Install requests: the user or the runtime asks for the downloaded update
// to be installed once the runtime is idle, or withdraws that request.
//
// Nothing is downloaded yet, so there is never an update to install and
// never a request waiting.

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// Records an install request for the downloaded update. Fails with "An
// update is required to continue using Wynd." while blocked, and with "No
// Wynd update is ready to install." without a downloaded update.
Status request_current_install(const shell::AppHandle& app);

// Withdraws a pending install request. Fails with "No Wynd update is waiting
// to install." when none is pending.
Status cancel_update_install(const shell::AppHandle& app);

}  // namespace wynd::updater
