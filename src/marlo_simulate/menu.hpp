#pragma once
// The developer simulation's items in the Developer menu. The simulation
// menu is built with the canvas pane's developer tools; until then it adds
// no items and takes no ids.

#include <string>

#include "base/error.hpp"

namespace wynd::platform {
class Menu;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_simulate {

// Appends the simulation items into `submenu` when the feature is on.
Status install(const shell::AppHandle& app, platform::Menu& submenu);
// Handles `simulate:stub` and `simulate:<state>`; true when it took the id.
bool on_menu_event(const shell::AppHandle& app, const std::string& id);

}  // namespace wynd::marlo_simulate
