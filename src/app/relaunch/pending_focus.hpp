#pragma once
// The focus request carried by a relaunch: set when the process was started
// with `--relaunch-activate`, consumed (one atomic exchange) by the first
// activation that asks for it.

#include <atomic>

namespace wynd::relaunch {

inline std::atomic<bool> PENDING_FOCUS{false};

// Sets PENDING_FOCUS when any argument after the program name is exactly
// "--relaunch-activate".
void init_from_args(int argc, const char* const* argv);

}  // namespace wynd::relaunch
