#pragma once
// Every runtime is started from one long-lived thread. A child's
// parent-death signal fires when the thread that forked it ends, so a runtime
// spawned from a short-lived thread (a respawn after an install, say) would
// be killed with that thread; this thread never ends.
#include "base/error.hpp"
#include "base/process.hpp"

namespace wynd {

// Runs base::spawn on the spawner thread and waits for its result.
Result<base::Child> spawn_on_runtime_thread(base::SpawnOptions options);

}  // namespace wynd
