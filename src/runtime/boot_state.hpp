#pragma once
// First-window requests while the boot is unsettled: a main-window show, an
// overlay focus or an activation asked for while the runtime starts is
// recorded in Desktop's boot record and replayed when the boot settles.
// Without a Desktop, or with an unusable boot lock, nothing is recorded and
// the callers act at once.

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// True when the show was recorded and the caller must not show now. A show
// with focus is never downgraded by a later one without.
bool defer_window_show(const shell::AppHandle& app, bool focus);
// True when the overlay focus was recorded.
bool defer_overlay_focus(const shell::AppHandle& app);
// Whether an activation waits for the boot.
bool has_deferred_activate_app(const shell::AppHandle& app);
// Forgets a deferred overlay focus and activation (the frames were hidden).
void cancel_deferred_overlay_activation(const shell::AppHandle& app);
// Clears a deferred main-window show (the main window was closed).
void cancel_deferred_window_show(const shell::AppHandle& app);

}  // namespace wynd
