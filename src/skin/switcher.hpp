#pragma once
// The interface switcher as the application core uses it. Only the default
// interface (Lantern) opens so far: launching the saved interface opens
// Lantern's frames; the remote interface's launch comes with its window.

#include <atomic>
#include <string>

#include "base/error.hpp"
#include "skin/own_page.hpp"
#include "skin/preference.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::skin {

// Set while interfaces are being switched.
inline std::atomic<bool> TRANSITIONING{false};
inline std::atomic<bool> SUPPRESS_EXIT{false};

// Any web view window other than `wynd-keepalive`.
bool has_user_window(const shell::AppHandle& app);

// The start-up launch of the saved interface; true asks the caller to
// activate. False while an update is required or a switch runs.
bool launch(const shell::AppHandle& app);
void notify_saved_failure(const shell::AppHandle& app);
// Opens the default interface again; refused while an update is required.
Status open_default_ui(const shell::AppHandle& app);

}  // namespace wynd::skin
