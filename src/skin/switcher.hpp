#pragma once
// The interface switcher as the application core uses it. Only the default
// interface (Lantern) exists so far: the remote interface is never current or
// staged, and launching the saved interface opens Lantern's frames.

#include <atomic>
#include <string>

#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::skin {

// Set while interfaces are being switched.
inline std::atomic<bool> TRANSITIONING{false};
inline std::atomic<bool> SUPPRESS_EXIT{false};

// The switcher's state: the default interface's initialization script.
struct Switcher {
    base::Guarded<std::string> default_script;
};

Status install(const shell::AppHandle& app, const std::string& script);
void set_default_script(const shell::AppHandle& app, const std::string& script);
// The kept default script (empty without the state).
std::string default_script(const shell::AppHandle& app);

bool current(const shell::AppHandle& app);
bool has_staged_launch(const shell::AppHandle& app);
// Any web view window other than `wynd-keepalive`.
bool has_user_window(const shell::AppHandle& app);

// The start-up launch of the saved interface; true asks the caller to
// activate. False while an update is required or a switch runs.
bool launch(const shell::AppHandle& app);
void notify_saved_failure(const shell::AppHandle& app);
// Opens the default interface again; refused while an update is required.
Status open_default_ui(const shell::AppHandle& app);

// Succeeds when the web view shows one of the application's own pages:
// "Only Wynd's own pages may use this bridge." otherwise.
Status require_shell(const shell::AppHandle& app, const shell::WebviewWindow& webview);

}  // namespace wynd::skin
