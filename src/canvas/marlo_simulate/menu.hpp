#pragma once
// The developer simulation's "Simulate" submenu in the Developer menu: the
// stub choice (which relaunches the application), the six simulated
// account states as check items and "Reset to normal".

#include <functional>
#include <string>

#include "base/error.hpp"

namespace wynd::platform {
class Menu;
}
namespace wynd::release_channel {
class Channels;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_simulate {

// With the feature on, appends a separator and the Simulate submenu
// (`simulate`) to `developer`; with it off, does nothing. The first failing
// menu operation's error is returned. The feature is read from the built-in
// registry, or `channels`.
Status install(const shell::AppHandle& app, platform::Menu& developer);
Status install(const shell::AppHandle& app, platform::Menu& developer, const release_channel::Channels& channels);

// Main thread. `simulate:stub` saves the other stub choice and restarts the
// application (`restart`, the recovery restart by default); `simulate:<key>`
// of a known state saves it and checks its item alone. True when the id was
// one of these; any other id is left alone (false).
bool on_menu_event(const shell::AppHandle& app, const std::string& id);
bool on_menu_event(const shell::AppHandle& app, const std::string& id,
                   const std::function<void(const shell::AppHandle&)>& restart);

}  // namespace wynd::marlo_simulate
