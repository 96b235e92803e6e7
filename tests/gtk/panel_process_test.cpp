// The whole desktop on a display with a runtime that never reports ready:
// after five seconds the launch panel appears as a real X toplevel titled
// "Opening Wynd" that asks for no focus, and it goes away when the boot gives
// up on the runtime.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::string utf8_property(Display* display, Window window, const char* name) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return text;
}

struct Toplevel {
    Window window = 0;
    std::optional<bool> wants_input;
};

std::optional<unsigned long> pid_of(Display* display, Window window) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &actual, &format, &count, &after, &data) == Success &&
        data && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

// The viewable children of the root window of process `pid` titled `title`
// (other tests may show panels on the same display).
std::vector<Toplevel> viewable_titled(Display* display, long pid, const std::string& title) {
    auto* previous = XSetErrorHandler(ignore_x_errors);
    std::vector<Toplevel> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (utf8_property(display, children[i], "_NET_WM_NAME") != title) continue;
            if (pid_of(display, children[i]) != static_cast<unsigned long>(pid)) continue;
            Toplevel toplevel{children[i], std::nullopt};
            if (XWMHints* hints = XGetWMHints(display, children[i])) {
                if (hints->flags & InputHint) toplevel.wants_input = hints->input != False;
                XFree(hints);
            }
            found.push_back(toplevel);
        }
        if (children) XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

TEST(GtkPanelProcess, SlowRuntimeShowsTheLaunchPanelUntilTheBootGivesUp) {
    WYND_SKIP_WITHOUT_DISPLAY();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    TempDir dir("wynd-gtk-panel");
    Environment env = isolated_environment(dir.path());
    env.set("WYND_STANDIN_SCENARIO", "silent")
        .unset("WYND_PLATFORM")
        .unset("WAYLAND_DISPLAY");
    const fs::path log_path = dir.path() / "desktop.log";
    ChildProcess desktop(desktop_options(dir.path(), std::move(env), log_path));

    const auto start = std::chrono::steady_clock::now();
    std::vector<Toplevel> panels;
    while (panels.empty() && std::chrono::steady_clock::now() - start < 30s) {
        std::this_thread::sleep_for(50ms);
        panels = viewable_titled(display, desktop.pid(), "Opening Wynd");
    }
    ASSERT_EQ(panels.size(), 1u) << read_file(log_path);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);  // not before the runtime had its five seconds
    EXPECT_EQ(panels[0].wants_input, std::optional<bool>(false));

    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (read_file(log_path).find("[wynd:boot] sidecar_failed") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(read_file(log_path).find("[wynd:boot] sidecar_failed"), std::string::npos) << read_file(log_path);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = viewable_titled(display, desktop.pid(), "Opening Wynd").empty() &&
               viewable_titled(display, desktop.pid(), "Updating Wynd").empty();
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the launch panel stayed after the boot gave up";
    XCloseDisplay(display);
}

}  // namespace
}  // namespace wynd::testing
