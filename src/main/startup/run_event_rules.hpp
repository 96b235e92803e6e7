#pragma once
// What a run event means for the application: when the process may end, what
// closing each window does, and where drops, links and reopen requests go.
// Pure decisions over the facts the handler reads; `on_run_event` carries
// them out.

#include <string>

namespace wynd {

struct RunEventFacts {
    bool blocked = false;             // an update is required
    bool exited = false;              // the orderly quit has marked the process exited
    bool suppress_exit = false;       // skin::SUPPRESS_EXIT
    bool transitioning = false;       // skin::TRANSITIONING
    bool has_user_window = true;      // any web view window other than wynd-keepalive
    bool remote_current = false;      // skin::current
    bool hidden_for_install = false;  // updater::HIDDEN_FOR_INSTALL
};

enum class RunEventKind {
    exit,               // the loop is ending
    exit_requested,     // may be prevented
    close_requested,    // of `label`; may be prevented
    destroyed,          // window `label` is gone
    focus_changed,      // window `label` gained or lost focus
    drag_drop,          // a file drag event over window `label`
    opened_urls,        // URLs opened with the application
    reopen,             // opened again while running
    other,
};

struct RunEvent {
    RunEventKind kind = RunEventKind::other;
    std::string label;     // window events
    bool gained = false;   // focus_changed
};

// What the handler does, in the order the flags are listed.
struct RunEffects {
    bool note_presence = false;         // presence_telemetry::note(label)
    bool hide_application = false;      // hide again while an install hides windows
    bool quit_required_update = false;  // update_enforcement::quit_required_update
    bool prevent = false;               // prevent the exit or the close
    bool request_quit = false;          // request_quit
    bool hide_main_window = false;      // wynd_window::close_requested
    bool exit_cleanup = false;          // stop observers, monitors and samplers
    bool close_remote_pane = false;     // marlo_pane::mac::close_alpha
    bool close_pane_and_forget_window = false;  // marlo_pane::mac::close, wynd_window::on_destroyed
    bool forward_drop = false;          // attachments::forward_file_drop
    bool open_links = false;            // links::opened
    bool activate = false;              // activate_app

    friend bool operator==(const RunEffects&, const RunEffects&) = default;
};

RunEffects decide_run_event(const RunEvent& event, const RunEventFacts& facts);

}  // namespace wynd
