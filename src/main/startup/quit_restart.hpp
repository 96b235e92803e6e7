#pragma once
// The one orderly way out (quit) and the two restarts: the scheduled restart,
// which waits until the runtime reports it is idle, and the recovery restart,
// which stops the runtime at once. Quit, restarts, update installation and
// update checks exclude one another through Desktop's `preparing` flag (busy):
// whoever swaps it from false to true stops the runtime.

#include <atomic>

#include "base/error.hpp"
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

// Runs `quit` on a thread of its own and returns at once.
void request_quit(const shell::AppHandle& app);

// The orderly quit, on the calling thread (never the main thread): stops the
// runtime, installs a waiting update, marks the process exited and asks the
// shell to exit with status 0.
void quit(const shell::AppHandle& app);

// Asks the runtime to say when it is idle: {"scheduled":true}, or one of
// "An update is required to continue using Wynd.", "Wynd is already preparing
// to quit or update.", "Cannot reach the runtime.", "Cannot schedule restart."
Result<shell::Json> schedule_restart(const shell::AppHandle& app);

// The recovery restart: stops the runtime at once and relaunches, on a thread
// of its own.
void restart_from_recovery(const shell::AppHandle& app);

}  // namespace wynd
