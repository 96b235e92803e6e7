#pragma once
// The main window `window` of the default interface: one web view on
// /window.html, built hidden ahead of need or on first show, shown, hidden,
// focused and reloaded; a close request hides it (after closing the page's
// acknowledgements view, when open).

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "interface/wynd_window/health.hpp"
#include "platform/screens.hpp"
#include "shell/window.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window {

// Set by the first show of the process, never cleared.
inline std::atomic<bool> FIRST_SHOWN{false};

// The main window's fixed render-frame identity, as compact JSON.
inline constexpr std::string_view IDENTITY_JSON =
    R"({"frameLabel":"window","displayId":"","isLeader":false,"revision":0,"kind":"window"})";

// The inner and minimum size for the primary screen (the first listed); 1440
// x 900 and 1200 x 600 without one.
struct WindowSize {
    double width = 1440, height = 900;
    double min_width = 1200, min_height = 600;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
WindowSize window_size(const std::vector<platform::Screen>& screens);

// The page's initialization script: the render frames' shared script, the
// canvas pane bridge and the render-frame bridge.
std::string page_script(std::string_view shared_script);

// Creates `window` hidden and unfocused. "Display registry unavailable" when
// the display state's script lock is poisoned.
Status build(const shell::AppHandle& app);
Status precreate(const shell::AppHandle& app);
Status show(const shell::AppHandle& app, bool focus);
// Main thread: hides the window; a visible one first loses its canvas pane.
Status hide(const shell::AppHandle& app);
Status focus(const shell::AppHandle& app);
// Main thread: takes down its canvas pane, then loads the window's page again.
Status reload(const shell::AppHandle& app);
void close_requested(const shell::AppHandle& app);
void on_destroyed(const shell::AppHandle& app);
// Dispatches a plain Event named `event` in `window` (nothing without it).
void tell_page(const shell::AppHandle& app, std::string_view event);

// The page command: only the leader render frame opens or closes `window`.
Status window_set_open(const shell::AppHandle& app, const std::string& caller, bool open, std::optional<bool> focus);

}  // namespace wynd::wynd_window
