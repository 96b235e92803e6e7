#pragma once
// Install requests: the user or the runtime asks for the staged update to be
// installed once the runtime lets itself be stopped, or withdraws that
// request while it waits. One waiting task serves each request: its first
// attempt runs at once; after a refusal it asks the runtime every second
// whether it is idle and tries again when it is.

#include <string_view>

#include "base/error.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// Records a request for the staged update and starts its waiting task.
// "An update is required to continue using Wynd." while blocked, "The Wynd
// update is still downloading." during a download, "No Wynd update is ready
// to install." with nothing staged. Success without a new task while a
// request is held or an installation runs.
Status request_current_install(const shell::AppHandle& app);

// Withdraws the waiting request: "No Wynd update is waiting to install."
// without one, "Wynd is already installing the update." once the runtime
// agreed to stop for it. The staged version is then skipped at quit.
Status cancel_update_install(const shell::AppHandle& app);

// The waiting task of one request (blocking; runs on a thread of its own).
void install_when_idle(const shell::AppHandle& app, std::string version, InstallTokenRef token);

// How long the waiting task sleeps between idle questions.
void set_install_poll_for_testing(std::chrono::milliseconds poll);

}  // namespace wynd::updater
