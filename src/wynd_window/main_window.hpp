#pragma once
// The main window `window` as the application core uses it: built hidden
// ahead of need, shown (the first show logs `window_shown`), hidden on close,
// and its responsiveness monitor's stop. The window's own features (health
// monitor, menus, acknowledgements) are built with the main window subsystem.

#include <atomic>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window {

Status precreate(const shell::AppHandle& app);
Status show(const shell::AppHandle& app, bool focus);
void close_requested(const shell::AppHandle& app);
// Shows the main window and gives it the focus (built when missing).
Status focus(const shell::AppHandle& app);
// `window` went: its page listens for links no more.
void on_destroyed(const shell::AppHandle& app);

}  // namespace wynd::wynd_window

namespace wynd::wynd_window::health {

inline std::atomic<bool> STOPPED{false};
// Stops the monitor and dismisses its recovery sheet before a quit or restart.
void prepare_shutdown(const shell::AppHandle& app);

}  // namespace wynd::wynd_window::health
