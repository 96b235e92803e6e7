#pragma once
// The page commands that ask for what the runtime asks through `restart`,
// `updateInstall` and `updateInstall.cancel`: each checks its calling page
// first, then runs on the main thread and answers at once.

#include "base/error.hpp"
#include "shell/app.hpp"

namespace wynd::desktop_capabilities {

// Own pages and the active remote interface's page: schedules a restart
// once the runtime is idle; {"scheduled": true}.
Result<shell::Json> app_restart(const shell::AppHandle& app, const shell::WebviewWindow& caller);

// Own pages only: requests or withdraws the installation of the downloaded
// update; null.
Result<shell::Json> update_install(const shell::AppHandle& app, const shell::WebviewWindow& caller);
Result<shell::Json> update_install_cancel(const shell::AppHandle& app, const shell::WebviewWindow& caller);

}  // namespace wynd::desktop_capabilities
