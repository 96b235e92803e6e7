#pragma once
// The developer simulation's part of the runtime's environment.
#include "base/process.hpp"

namespace wynd::release_channel {
class Channels;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_simulate {

// With the simulation feature on and a state-file path: resets the state
// file to "normal", sets WYND_MARLO_STUB_STATE to its full path and
// WYND_MARLO_STUB to "1" when the stub is on (removed otherwise).
// Otherwise removes both, so values the desktop inherited never reach the
// runtime. The feature is read from the built-in registry, or `channels`.
void configure(const shell::AppHandle& app, base::Environment& env);
void configure(const shell::AppHandle& app, base::Environment& env, const release_channel::Channels& channels);

}  // namespace wynd::marlo_simulate
