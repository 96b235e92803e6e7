#pragma once
// The backend's windows: each holds one web view of the same label (see
// shell/web_views.hpp), and together they are the application's presence on
// the desktop, which the application as a whole can show, hide and mark with
// its icon. Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "shell/events.hpp"
#include "shell/icon.hpp"
#include "shell/window.hpp"

namespace wynd::shell {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // `config.init_scripts` already holds the shell's own page script first.
    virtual Status create_window(const WindowConfig& config) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual Status close_window(std::string_view label) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;
    virtual Status unminimize_window(std::string_view label) = 0;
    virtual Status set_window_title(std::string_view label, std::string title) = 0;
    virtual Status set_window_frame(std::string_view label, Frame frame) = 0;
    virtual Result<Frame> window_frame(std::string_view label) const = 0;
    virtual Result<bool> window_visible(std::string_view label) const = 0;
    virtual Result<bool> window_focused(std::string_view label) const = 0;
    virtual Result<bool> window_fullscreen(std::string_view label) const = 0;
    virtual Status toggle_maximize(std::string_view label) = 0;
    virtual Status start_dragging(std::string_view label) = 0;

    // --- the application as a whole ---------------------------------------
    virtual Status show_application() = 0;
    virtual Status hide_application() = 0;
    // Called by the shell once, right after `attach` and before any window:
    // the application's own icon, which every window of the application
    // carries and which the Dock gives back when its custom icon is reset.
    // The pixels outlive the backend. The default, a desktop that shows no
    // application icons, ignores it.
    virtual void set_application_icon(const Icon& icon) { (void)icon; }
};

}  // namespace wynd::shell
