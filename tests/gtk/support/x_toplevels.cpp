#include "gtk/support/x_toplevels.hpp"

#include <optional>

#include <X11/Xatom.h>

namespace wynd::testing {
namespace {

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::optional<unsigned long> cardinal(Display* display, Window window, const char* name) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &actual,
                           &format, &count, &after, &data) == Success &&
        data && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

std::string title_of(Display* display, Window window) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

// Whether the window is one of the short-lived windows a toolkit pops up
// (a tooltip, a menu): they carry the process's pid and often its name too,
// but nobody takes them for the application's windows.
bool pops_up(Display* display, Window window) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string type;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                           XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
        data && count == 1) {
        if (char* name = XGetAtomName(display, *reinterpret_cast<Atom*>(data))) {
            type = name;
            XFree(name);
        }
    }
    if (data) XFree(data);
    for (const char* popup : {"TOOLTIP", "POPUP_MENU", "DROPDOWN_MENU", "MENU", "COMBO", "NOTIFICATION", "DND"}) {
        if (type == std::string("_NET_WM_WINDOW_TYPE_") + popup) return true;
    }
    return false;
}

}  // namespace

std::vector<std::pair<Window, std::string>> mapped_toplevels(Display* display, long pid) {
    auto* previous = XSetErrorHandler(ignore_x_errors);
    std::vector<std::pair<Window, std::string>> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (cardinal(display, children[i], "_NET_WM_PID") != static_cast<unsigned long>(pid)) continue;
            if (pops_up(display, children[i])) continue;
            found.emplace_back(children[i], title_of(display, children[i]));
        }
        if (children) XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

PointerKept::PointerKept(Display* display) : display_(display) {
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x_, &y_, &wx, &wy, &mask);
}

PointerKept::~PointerKept() {
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x_, y_);
    XSync(display_, False);
    XCloseDisplay(display_);
}

}  // namespace wynd::testing
