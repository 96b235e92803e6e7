#pragma once
// The application's one orderly way out (quit), its two restarts and
// bringing it forward, as the modules ask for them: from menus, alerts, the
// runtime's requests, links and notifications. What they do reaches most of
// the modules (the update enforcement, the windows, the displays, the
// updater), so the set-up registers them as the application's Lifecycle
// (main/startup/setup.hpp makes it) and the functions below call through it.
// Calling one on an application without a Lifecycle is a programming error:
// the state lookup ends the process naming the type.

#include <functional>

#include "base/error.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

struct Lifecycle {
    std::function<void(const shell::AppHandle& app)> quit;
    std::function<Result<shell::Json>(const shell::AppHandle& app)> schedule_restart;
    std::function<void(const shell::AppHandle& app)> restart_from_recovery;
    std::function<void(const shell::AppHandle& app)> activate;
};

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

// Brings the application forward, whoever asks (reopen, boot completion,
// links, notifications, menus). Any thread.
void activate_app(const shell::AppHandle& app);

}  // namespace wynd
