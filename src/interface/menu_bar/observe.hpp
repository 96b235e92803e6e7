#pragma once
// Following the status item's place: every change the desktop reports is
// pushed to the overlay page as `wynd://menu-bar` while Lantern is current,
// unless it equals the state told last.

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu_bar::macos {

// Starts following (main thread only, else "Menu bar observation requires
// the main thread").
Status observe(const shell::AppHandle& app);
// Stops following; nothing when not started.
void stop();
// Pushes the state to the overlay page when it changed (main thread).
void publish(const shell::AppHandle& app);

}  // namespace wynd::menu_bar::macos
