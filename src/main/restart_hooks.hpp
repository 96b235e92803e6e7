#pragma once
// The restart hooks and the end hook the runtime's reader calls on its own
// thread.
namespace wynd::shell {
class AppHandle;
}

namespace wynd {

struct RuntimeId;

// A `restartready` line: when a restart is scheduled, stops the runtime and
// relaunches; otherwise returns at once.
void restart_ready(const shell::AppHandle& app);

// A `restartfailed` line, and once more when the reader ends: withdraws a
// scheduled restart; otherwise does nothing.
void restart_failed(const shell::AppHandle& app);

// The reader of `runtime` ended, and so did the runtime. When it is still the
// installed host, and no quit, restart, installation or block is stopping
// it, what is left of its process group is killed, the runtime reaped, and
// one standard-error line tells how it ended. The host (and its connection)
// stays installed until another replaces it.
void runtime_ended(const shell::AppHandle& app, RuntimeId runtime);

}  // namespace wynd
