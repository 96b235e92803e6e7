#pragma once
// Finishing the parallel boot: a waiter thread waits for the runtime's first
// conclusive answer, then the main thread installs the runtime, gives the
// pages the connection or the failure, launches the interface and replays the
// first-window steps asked for meanwhile.

#include <string>

#include "base/error.hpp"
#include "runtime/host.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

class Desktop;

// Starts the waiter thread and returns at once.
void spawn_parallel_waiter(const shell::AppHandle& app, PendingHost pending);

// Main thread: applies the wait's result.
void finish_parallel_boot(const shell::AppHandle& app, Result<Host> result, bool panel_shown);

// Main thread: ends the boot, launches the interface and runs the deferred steps.
void settle_parallel_boot(const shell::AppHandle& app, Desktop& desktop, bool runtime_ready, bool panel_shown);

// The runtime-ready script on a connection prefix.
std::string runtime_ready_script(const std::string& connection_prefix);

}  // namespace wynd
