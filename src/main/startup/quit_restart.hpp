#pragma once
// The one orderly way out (quit) and the two restarts: the scheduled restart,
// which waits until the runtime reports it is idle, and the recovery restart,
// which stops the runtime at once. Quit, restarts, update installation and
// update checks exclude one another through Desktop's `preparing` flag (busy):
// whoever swaps it from false to true stops the runtime.

#include <atomic>

#include "base/error.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// The scheduled-restart state: a `restartWhenIdle` request was sent and its
// answer is awaited. A scheduled restart owns `preparing` while it is set.
struct Restart {
    std::atomic<bool> scheduled{false};
};

inline constexpr const char* kRestartNotice =
    "Restart is still waiting for Wynd to become idle. Finish active work and choose Restart again.";

// The implementations behind runtime/lifecycle.hpp's quit and restarts (see
// there for what each does).
void quit_app(const shell::AppHandle& app);
Result<shell::Json> schedule_app_restart(const shell::AppHandle& app);
void restart_app_from_recovery(const shell::AppHandle& app);

// The Lifecycle the set-up registers: the functions above and
// `bring_app_forward` (main/startup/activate.hpp).
Lifecycle app_lifecycle();

}  // namespace wynd
