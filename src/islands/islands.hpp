#pragma once
// Islands as the application core uses them: the state, the cursor sampler's
// once-per-process start and the visibility notice. Built with the overlay
// subsystem.

#include <atomic>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::islands {
struct Islands {};
// Keeps the cursor sampler running; cleared at exit.
inline std::atomic<bool> SAMPLING{false};
// Starts the cursor sampler (nothing to sample yet).
void start();
void visibility_changed(const shell::AppHandle& app);
}  // namespace wynd::islands
