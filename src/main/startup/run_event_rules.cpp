#include "main/startup/run_event_rules.hpp"

namespace wynd {
namespace {

// A close that is prevented and turned into an orderly quit, unless an
// interface switch holds the application or no user window is left.
void close_or_quit(RunEffects& effects, const RunEventFacts& facts) {
    if (facts.suppress_exit || facts.transitioning || !facts.has_user_window) return;
    effects.prevent = true;
    effects.request_quit = true;
}

}  // namespace

RunEffects decide_run_event(const RunEvent& event, const RunEventFacts& facts) {
    RunEffects effects;
    if (event.kind == RunEventKind::destroyed || event.kind == RunEventKind::focus_changed) {
        effects.note_presence = true;
    }
    if (event.kind == RunEventKind::focus_changed && event.gained && facts.hidden_for_install) {
        effects.hide_application = true;
    }

    if (facts.blocked) {
        if (event.kind == RunEventKind::close_requested) {
            // Closing the recovery window quits; any other window just closes.
            effects.quit_required_update = event.label == "update-recovery";
            return effects;
        }
        if (event.kind == RunEventKind::exit_requested && !facts.exited) {
            effects.prevent = true;
            effects.request_quit = true;
            return effects;
        }
    }

    switch (event.kind) {
    case RunEventKind::exit:
        effects.exit_cleanup = true;
        break;
    case RunEventKind::exit_requested:
        if (facts.exited) break;  // the orderly quit asked for this one
        effects.prevent = true;
        effects.request_quit = !(facts.suppress_exit || facts.transitioning || !facts.has_user_window);
        break;
    case RunEventKind::close_requested:
        if (event.label == "main") {
            close_or_quit(effects, facts);
        } else if (event.label == "window") {
            if (!facts.transitioning) {
                effects.prevent = true;
                effects.hide_main_window = true;
            }
        } else if (facts.remote_current || event.label == "wynd-keepalive") {
            // the window closes
        } else {
            close_or_quit(effects, facts);
        }
        break;
    case RunEventKind::destroyed:
        if (event.label == "main") effects.close_remote_pane = true;
        if (event.label == "window") effects.close_pane_and_forget_window = true;
        break;
    case RunEventKind::drag_drop:
        effects.forward_drop = true;
        break;
    case RunEventKind::opened_urls:
        effects.open_links = true;
        break;
    case RunEventKind::reopen:
        effects.activate = true;
        break;
    case RunEventKind::focus_changed:
    case RunEventKind::other:
        break;
    }
    return effects;
}

}  // namespace wynd
