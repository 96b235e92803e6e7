// An ordinary X11 desktop that a test builds for itself, piece by piece: an
// X server and a session bus of its own (each ended by its pid), a plain
// client window of one colour, a dock that reserves the top of the screen as
// a panel does, screenshots of the root window and XTest input. Include this
// header last: Xlib's macros clash with names in other headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.hpp"

#include <X11/Xlib.h>

namespace wynd::testing {

// A rectangle in the root window's pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    Rect grown(int by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
    bool operator==(const Rect&) const = default;
};
std::string describe(const Rect& rect);  // "100,200 300x40"

// 0xRRGGBB.
using Colour = std::uint32_t;
std::string describe_colour(Colour colour);  // "#2e8b57"
// Whether no channel differs by more than `tolerance`.
bool near(Colour a, Colour b, int tolerance = 8);

// A child that a desktop needs running (the X server, the bus, a window
// manager), ended by its pid: SIGTERM first, so the server removes its lock
// and socket, then SIGKILL when it lingers.
class Service {
public:
    explicit Service(ChildProcess::Options options) : child_(std::move(options)) {}
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ChildProcess& child() { return child_; }
    // Whether it has ended already (a window manager that gave up).
    std::optional<Ended> ended() { return child_.wait(0ms); }

private:
    ChildProcess child_;
};

// Xvfb on a display number it picks itself (-displayfd).
class XServer {
public:
    XServer(int width, int height);
    bool started() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"

private:
    std::optional<Service> server_;
    std::string display_;
};

// A session bus of its own: dbus-daemon --session, ended by pid.
class SessionBus {
public:
    SessionBus();
    bool started() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::optional<Service> daemon_;
    std::string address_;
};

// Properties read straight from the server.
std::vector<unsigned long> cardinals(Display* display, Window window, const char* name);
std::vector<std::string> atom_names(Display* display, Window window, const char* name);
std::string utf8_title(Display* display, Window window);

// The window manager named on the root (_NET_SUPPORTING_WM_CHECK, pointing at
// a window that names itself) and owning WM_S0; empty without one.
std::optional<std::string> window_manager_name(Display* display);
// Whether a compositing manager owns _NET_WM_CM_S0.
bool compositing(Display* display);

// Where `window`'s inside is on the root, from the server.
std::optional<Rect> on_screen(Display* display, Window window);
bool viewable(Display* display, Window window);

// How `window` asks a window manager for the keyboard, in words: its
// WM_HINTS input flag and whether it takes WM_TAKE_FOCUS.
std::string focus_hints(Display* display, Window window);

// The viewable client windows of process `pid` (by _NET_WM_PID) anywhere
// below the root: under a reparenting window manager they sit in frames.
std::vector<Window> client_windows_of(Display* display, long pid);
// The frame a window manager put `window` in: the root's child holding it.
Window toplevel_frame(Display* display, Window window);

// The rectangles of `window`'s input shape, on the root. A window without an
// input shape of its own gives its whole rectangle.
std::vector<Rect> input_shape(Display* display, Window window);

// A picture of the whole root window as a person sees it.
class Screenshot {
public:
    static Screenshot of_root(Display* display);
    int width() const { return width_; }
    int height() const { return height_; }
    Colour at(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    // The colours at grid points `step` apart over `area` (clipped to the
    // picture), most frequent first, as "#000000 ×1000, #2e8b57 ×125".
    std::string summary(const Rect& area, int step) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<Colour> pixels_;
};

// A plain X client window of one colour, on a connection of its own: a normal
// toplevel the window manager manages, asking to be placed at `wanted`. It
// selects ButtonPress and counts the presses it gets.
class ClientWindow {
public:
    ClientWindow(const std::string& display, const Rect& wanted, Colour colour, const char* title);
    ~ClientWindow();
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;
    Window window() const { return window_; }
    // Whether a press arrived within `wait`.
    bool pressed(std::chrono::milliseconds wait);
    // Drops presses already received.
    void forget_presses();

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// A panel's window: a dock along the top `height` pixels of the screen that
// reserves them (_NET_WM_STRUT_PARTIAL and _NET_WM_STRUT).
class DockWindow {
public:
    DockWindow(const std::string& display, int screen_width, int height, Colour colour);
    ~DockWindow();
    DockWindow(const DockWindow&) = delete;
    DockWindow& operator=(const DockWindow&) = delete;
    Window window() const { return window_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// XTest input from `display`'s connection, handled by the server before it
// returns.
void click_at(Display* display, int x, int y);
void type_text(Display* display, const std::string& text);  // lower-case letters

// Asks the window manager to show workspace `index` (_NET_CURRENT_DESKTOP)
// and, when it has fewer, to make that many first (_NET_NUMBER_OF_DESKTOPS).
void request_workspace(Display* display, unsigned long index);

// Polls `condition` every 20 ms until it holds or `limit` passes.
template <class F>
bool poll_until(std::chrono::milliseconds limit, F condition) {
    for (auto until = std::chrono::steady_clock::now() + limit;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace wynd::testing
