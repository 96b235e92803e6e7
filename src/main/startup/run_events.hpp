#pragma once
// The application's hooks on the shell: the run-event handler (when the
// process may end, what closing each window means, where drops, links and
// reopen requests go), the page-load hook and the window-event hook.

#include <string>

#include "shell/events.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

void on_run_event(shell::AppHandle& app, const shell::RunEvent& event);
void on_page_load(shell::AppHandle& app, const std::string& webview_label, const shell::PageLoadEvent& event);
void on_window_event(shell::AppHandle& app, const shell::WindowEvent& event);

// An exit request that came while setup ran is held here and asked for again
// once setup has returned (`deliver_held_exit_request`).
void hold_exit_request();
void deliver_held_exit_request(const shell::AppHandle& app);

}  // namespace wynd
