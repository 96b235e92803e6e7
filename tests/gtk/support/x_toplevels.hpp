// Reading the windows a child process maps, straight from the X server, and
// keeping the pointer where it was. Include this header last: Xlib's macros
// clash with names in other headers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace wynd::testing {

// The viewable toplevels of process `pid` (by _NET_WM_PID), by window and
// title (_NET_WM_NAME); not the tooltips and menus it pops up.
std::vector<std::pair<Window, std::string>> mapped_toplevels(Display* display, long pid);

// Takes an open display; when it ends, puts the pointer back where it was and
// closes the display. On a display without a window manager, where the pointer
// rests decides which window later tests' new windows take the focus from.
class PointerKept {
public:
    explicit PointerKept(Display* display);
    ~PointerKept();
    PointerKept(const PointerKept&) = delete;
    PointerKept& operator=(const PointerKept&) = delete;

private:
    Display* display_;
    int x_ = 0, y_ = 0;
};

}  // namespace wynd::testing
