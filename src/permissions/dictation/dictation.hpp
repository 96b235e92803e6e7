#pragma once
// Dictation: a page asks the system to start dictating into the focused text
// field of its window (`start_dictation`).

#include <chrono>
#include <vector>

#include "base/error.hpp"
#include "base/exec/future.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::dictation {

// Main thread only: sends the start of dictation along the key window's
// responders and answers whether one of them took it. Elsewhere it sends
// nothing and fails with "Dictation starts on the main thread".
Result<bool> start(const shell::AppHandle& app);

// Posts `start` to the main thread and waits (call it on the blocking pool)
// for its answer: the boolean, its failure, "Dictation could not start."
// when the posted task was dropped unrun, or the posting's own failure.
Result<bool> start_from_elsewhere(const shell::AppHandle& app);

// The page command `start_dictation`.
std::vector<dispatch::Command> commands();

}  // namespace wynd::dictation
