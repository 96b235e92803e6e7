#pragma once
// The islands' managed state: one lock around the host of all islands of all
// frames. A failure that unwinds while the lock is held makes the lock
// unusable for good (base::Guarded), so no one goes on with a host that a
// failed update may have left half-changed.

#include <atomic>
#include <string_view>

#include "base/guarded.hpp"
#include "islands/host.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::islands {

using Islands = base::Guarded<Host>;

// Keeps the cursor sampler running; cleared at exit.
inline std::atomic<bool> SAMPLING{false};
// Starts the cursor sampler (nothing to sample yet).
void start();
void visibility_changed(const shell::AppHandle& app);

// The island event script: window.dispatchEvent(new CustomEvent('<name>',
// {detail:<snapshot>})); .
std::string event_script(std::string_view name, const Snapshot& snapshot);
// Evaluates the event script in every web view window; errors are ignored and
// nothing is awaited. Main thread, with the island lock held.
void emit(const shell::AppHandle& app, std::string_view name, const Snapshot& snapshot);

}  // namespace wynd::islands
