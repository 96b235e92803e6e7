#pragma once
// Windows and their web views. In this shell a window created with
// `AppHandle::create_window` holds one web view with the same label.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "shell/body.hpp"
#include "shell/events.hpp"

namespace wynd::shell {

class AppCore;

// A rectangle in logical pixels with a top-left origin.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Frame&) const = default;
};

// Decides a navigation of a web view (main thread, inside the web engine's
// navigation callback, so it must not block): true lets it happen, false
// cancels it. An escaped exception cancels it too.
using NavigationHandler = std::function<bool(const NavigationRequest& request)>;

// A page asks for a new window (`window.open`, a link with a target) at
// `url` (main thread, must not block). The shell never makes one: the
// handler decides what becomes of the link.
using NewWindowHandler = std::function<void(const std::string& url)>;

// The web view `label` started or finished loading a page (main thread,
// after the navigation was allowed; before the application's page-load hook).
using PageLoadHandler = std::function<void(const std::string& label, const PageLoadEvent& event)>;

// How a window and its web view are made.
struct WindowConfig {
    std::string label;                      // unique among windows and web views
    std::string url;                        // absolute URL of the first page
    std::string title;
    Frame frame{0, 0, 800, 600};            // x/y ignored unless `position_set`
    bool position_set = false;
    bool visible = true;
    bool focused = true;                    // take focus when shown
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // A transparent surface laid over the whole desktop (a render frame):
    // the window manager leaves it alone, and the desktop keeps it stacked,
    // focused and drawn only where it draws (see the backends).
    bool desktop_overlay = false;
    // The smallest inner size the user may give the window; none: no limit.
    std::optional<Frame> min_size;        // width and height only
    // Placed in the middle of the primary screen (x/y ignored).
    bool centered = false;
    // The opaque colour behind the page, 0xRRGGBB; none: the engine's own.
    std::optional<std::uint32_t> background;
    // The web view keeps its website data (storage, cookies) across runs
    // instead of sharing the other web views' ephemeral store.
    bool persistent_data = false;
    // Where such a web view keeps it; empty lets the desktop choose.
    std::string website_data_folder;
    // The window draws the application's menu bar above its page, on a
    // desktop without one of its own (every window takes the menus'
    // keyboard shortcuts either way).
    bool menu_bar = false;
    // Scripts run in the top frame at document start, before the page's own
    // scripts, on every page the web view loads, in this order.
    std::vector<std::string> init_scripts;
    // Asked before each navigation of the web view's main frame and child
    // frames, including the first page; empty lets every navigation happen.
    NavigationHandler navigation_handler;
    // Asked for every new window the page requests; no window is ever made
    // (without a handler the request is dropped).
    NewWindowHandler new_window_handler;
    // Told when the web view starts and finishes loading a page.
    PageLoadHandler page_load_handler;
};

// A handle to a window and its web view by label. Copyable; any thread may
// use it: calls made off the main thread are posted to it and wait for the
// answer at most `timeout` (default 2 s). Calls on a window that is gone
// fail with "The window {label} no longer exists."
class WebviewWindow {
public:
    WebviewWindow(std::weak_ptr<AppCore> core, std::string label);

    const std::string& label() const { return label_; }

    Status show() const;
    Status hide() const;
    Status set_focus() const;
    Status unminimize() const;
    // The user-independent close: the window closes without a close request.
    Status close() const;
    Status set_title(std::string title) const;
    Status set_frame(Frame frame) const;
    Status navigate(std::string url) const;
    // Evaluates a script in the web view's top frame; no result.
    Status eval(std::string script) const;
    // Loads the page again.
    Status reload() const;
    // Delivers a named event to this web view's listeners (see AppHandle::emit_to).
    Status emit(std::string_view event, Json payload) const;

    Result<std::string> url() const;
    Result<Frame> frame() const;
    Result<bool> is_visible() const;
    Result<bool> is_focused() const;

    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // The application the window belongs to (expired once it has ended).
    const std::weak_ptr<AppCore>& core() const { return core_; }

private:
    std::weak_ptr<AppCore> core_;
    std::string label_;
    std::chrono::milliseconds timeout_{2000};
};

}  // namespace wynd::shell
