#pragma once
// The canvas developer simulation's part of the runtime's environment.
#include "base/process.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_simulate {

// When the canvas developer-simulation feature is on, resets its state file
// and adds the simulation variables to `env`; otherwise changes nothing.
void configure(const shell::AppHandle& app, base::Environment& env);

}  // namespace wynd::marlo_simulate
