#pragma once
// The islands' side of the desktop: the input shape of every render frame
// set in one transaction, a whole frame made click-through, and the pointer
// read for drags and the sampler.

#include <string>
#include <utility>

#include "base/error.hpp"
#include "overlay/islands/host.hpp"

namespace wynd::platform {
class InputShapes;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::islands::platform {

// The shape service's functions the update needs, in the order they are
// looked up.
inline constexpr const char* API_FUNCTIONS[] = {"SLSTransactionCreate", "SLSTransactionSetWindowEventShapePath",
                                                "SLSTransactionCommit", "SLSMainConnectionID"};

struct Api {
    // Opens the service and checks its functions: the service's own sentence,
    // or the first missing function's name followed by " unavailable".
    static Status load(::wynd::platform::InputShapes& service);
};

// The load's outcome, computed on the first shape update and kept for the
// life of the process (a failed load fails every later update).
Status api(const shell::AppHandle& app);
// Forgets the kept outcome, so the next update loads again. For tests.
void forget_api();

// Sets the input shape and the drawn shape of every frame of the host in
// one transaction, then
// each frame's ignore-mouse switch where it must change (on exactly when the
// frame has no input rectangle). Main thread, island lock held.
Status apply(const shell::AppHandle& app, const Host& host);

// Asks the event loop to make the window `label` ignore the mouse. Any
// thread; fails only when the request cannot be delivered.
Status ignore_input(const shell::AppHandle& app, const std::string& label);

// The pointer in global space and as the raw system sample. Main thread
// only ("Cursor requires main thread"); "No primary display" without screens.
Result<std::pair<Cursor, Sample>> cursor(const shell::AppHandle& app);

}  // namespace wynd::islands::platform
