#pragma once
// The restart hooks the runtime's reader calls on its own thread.
namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// A `restartready` line: when a restart is scheduled, stops the runtime and
// relaunches; otherwise returns at once.
void restart_ready(const shell::AppHandle& app);

// A `restartfailed` line, and once more when the reader ends: withdraws a
// scheduled restart; otherwise does nothing.
void restart_failed(const shell::AppHandle& app);

}  // namespace wynd
