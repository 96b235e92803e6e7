#pragma once
// Events the shell hands to the application: page loads, window events and
// run events. All of them are delivered on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/pasteboard.hpp"

namespace wynd::shell {

// A web view started or finished loading a page.
struct PageLoadEvent {
    enum class Phase { started, finished };
    Phase phase = Phase::started;
    std::string url;
    // A finish that follows a failed load: the web view may show the
    // engine's error page at the failing address, which is not the page.
    bool failed = false;
};

// A page asks a web view to navigate: the main frame or one of its child
// frames (iframes) is about to load `url`. Redirects ask again with the
// redirected URL and `redirect` set.
struct NavigationRequest {
    std::string url;
    bool main_frame = true;
    bool redirect = false;
};

// A point or size in logical pixels.
struct Point {
    double x = 0;
    double y = 0;
};

// The user's close request for a window. Unless a handler calls prevent(),
// the window closes once every handler has seen the request.
struct CloseRequested {
    std::shared_ptr<bool> prevented = std::make_shared<bool>(false);
    void prevent() const { *prevented = true; }
    bool is_prevented() const { return *prevented; }
};

struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct Moved {
    Point position;
};
struct Resized {
    Point size;
};

// Files, text or a picture dragged over or dropped on a window.
struct DragDrop {
    enum class Kind { enter, over, drop, leave };
    Kind kind = Kind::drop;
    std::vector<std::string> paths;  // the dragged files; empty for over and leave
    Point position;                  // in the window's content, logical pixels
    // The drag's pasteboard: at enter the types it offers (their data may be
    // empty), at drop its contents. Empty for over and leave.
    platform::PasteboardContents pasteboard;
    double scale = 1;  // the window's scale factor (physical per logical pixel)
};

using WindowEventKind = std::variant<CloseRequested, Destroyed, Focused, Moved, Resized, DragDrop>;

struct WindowEvent {
    std::string label;  // the window's label
    WindowEventKind event;
};

// The application was asked to end. Unless a handler calls prevent(), the
// loop ends after an Exit event. `code` is set when the application asked
// (AppHandle::exit); it is empty for the user's or the system's request
// (quit from the desktop, SIGINT, SIGTERM, SIGHUP at session end, the last
// window gone).
struct ExitRequested {
    std::optional<int> code;
    std::shared_ptr<bool> prevented = std::make_shared<bool>(false);
    void prevent() const { *prevented = true; }
    bool is_prevented() const { return *prevented; }
};

// The loop is about to end.
struct Exit {};

// Setup has returned and the loop is running.
struct Ready {};

// URLs opened with the application (deep links).
struct Opened {
    std::vector<std::string> urls;
};

// The application was opened again while running.
struct Reopen {
    bool has_visible_windows = false;
};

using RunEvent = std::variant<Ready, ExitRequested, Exit, WindowEvent, Opened, Reopen>;

}  // namespace wynd::shell
