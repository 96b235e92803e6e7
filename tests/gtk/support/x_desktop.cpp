#include "gtk/support/x_desktop.hpp"

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <map>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace wynd::testing {
namespace {

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Reads errors away while `body` runs: windows of other clients may go at
// any moment.
template <class F>
auto quietly(Display* display, F body) {
    auto* previous = XSetErrorHandler(ignore_x_errors);
    auto result = body();
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The 32-bit items of a property of any type (cardinals, windows, atoms).
std::vector<unsigned long> items(Display* display, Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) values.push_back(longs[i] & 0xffffffffUL);
    }
    if (data) XFree(data);
    return values;
}

void send_to_root(Display* display, const char* message, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = DefaultRootWindow(display);
    event.xclient.message_type = atom(display, message);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
}

void set_cardinals(Display* display, Window window, const char* name, Atom type, std::vector<long> values) {
    XChangeProperty(display, window, atom(display, name), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), int(values.size()));
}

void ask_to_be_placed(Display* display, Window window, const Rect& wanted) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->x = wanted.x;
    hints->y = wanted.y;
    hints->width = wanted.width;
    hints->height = wanted.height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

Window plain_window(Display* display, const Rect& wanted, Colour colour, long events) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;  // a 24-bit TrueColor visual: the pixel is the colour
    attributes.event_mask = events;
    return XCreateWindow(display, DefaultRootWindow(display), wanted.x, wanted.y, unsigned(wanted.width),
                         unsigned(wanted.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWEventMask, &attributes);
}

}  // namespace

std::string describe(const Rect& rect) {
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
           std::to_string(rect.height);
}

std::string describe_colour(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour & 0xffffffu));
    return text;
}

bool near(Colour a, Colour b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int ca = int((a >> shift) & 0xff), cb = int((b >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

Service::~Service() {
    if (child_.wait(0ms)) return;
    child_.signal(SIGTERM);
    (void)child_.wait(5s);  // still running after that: the child's own end kills it
}

XServer::XServer(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_.emplace(ChildProcess::Options{
        .argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
        .stderr_file = "/dev/null"});
    if (auto number = server_->child().read_line(patience)) display_ = ":" + *number;
}

SessionBus::SessionBus() {
    daemon_.emplace(ChildProcess::Options{
        .argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
        .stderr_file = "/dev/null"});
    if (auto address = daemon_->child().read_line(patience)) address_ = *address;
}

std::vector<unsigned long> cardinals(Display* display, Window window, const char* name) {
    return quietly(display, [&] { return items(display, window, name, AnyPropertyType); });
}

std::vector<std::string> atom_names(Display* display, Window window, const char* name) {
    std::vector<std::string> names;
    for (unsigned long value : cardinals(display, window, name)) {
        if (char* text = XGetAtomName(display, Atom(value))) {
            names.emplace_back(text);
            XFree(text);
        }
    }
    return names;
}

std::string utf8_title(Display* display, Window window) {
    return quietly(display, [&] {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, window, atom(display, "_NET_WM_NAME"), 0, 256, False,
                               atom(display, "UTF8_STRING"), &actual, &format, &count, &after, &data) == Success &&
            data)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text;
    });
}

std::string focus_hints(Display* display, Window window) {
    return quietly(display, [&] {
        std::string text = "WM_HINTS input ";
        XWMHints* hints = XGetWMHints(display, window);
        text += !hints || !(hints->flags & InputHint) ? "unset" : hints->input ? "True" : "False";
        if (hints) XFree(hints);
        Atom* protocols = nullptr;
        int count = 0;
        bool takes = false;
        if (XGetWMProtocols(display, window, &protocols, &count)) {
            for (int i = 0; i < count; ++i) takes = takes || protocols[i] == atom(display, "WM_TAKE_FOCUS");
            XFree(protocols);
        }
        return text + (takes ? ", takes WM_TAKE_FOCUS" : ", no WM_TAKE_FOCUS");
    });
}

std::optional<std::string> window_manager_name(Display* display) {
    if (XGetSelectionOwner(display, atom(display, "WM_S0")) == None) return std::nullopt;
    auto check = cardinals(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
    if (check.size() != 1) return std::nullopt;
    auto itself = cardinals(display, Window(check[0]), "_NET_SUPPORTING_WM_CHECK");
    if (itself.size() != 1 || itself[0] != check[0]) return std::nullopt;
    return utf8_title(display, Window(check[0]));
}

bool compositing(Display* display) {
    return XGetSelectionOwner(display, atom(display, "_NET_WM_CM_S0")) != None;
}

std::optional<Rect> on_screen(Display* display, Window window) {
    return quietly(display, [&]() -> std::optional<Rect> {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            return std::nullopt;
        return Rect{x, y, attributes.width, attributes.height};
    });
}

bool viewable(Display* display, Window window) {
    return quietly(display, [&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    });
}

std::vector<Window> client_windows_of(Display* display, long pid) {
    std::vector<Window> found;
    auto walk = [&](auto& self, Window parent, int depth) -> void {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) {
            auto owner = items(display, children[i], "_NET_WM_PID", XA_CARDINAL);
            if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid)) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                    found.push_back(children[i]);
            } else if (depth < 4) {
                self(self, children[i], depth + 1);
            }
        }
        if (children) XFree(children);
    };
    return quietly(display, [&] {
        walk(walk, DefaultRootWindow(display), 0);
        return found;
    });
}

Window toplevel_frame(Display* display, Window window) {
    return quietly(display, [&] {
        Window current = window;
        for (int i = 0; i < 8; ++i) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, current, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == root || parent == 0) break;
            current = parent;
        }
        return current;
    });
}

std::vector<Rect> input_shape(Display* display, Window window) {
    auto place = on_screen(display, window);
    if (!place) return {};
    return quietly(display, [&] {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
        std::vector<Rect> out;
        for (int i = 0; i < count; ++i)
            out.push_back({place->x + rects[i].x, place->y + rects[i].y, rects[i].width, rects[i].height});
        if (rects) XFree(rects);
        return out;
    });
}

Screenshot Screenshot::of_root(Display* display) {
    Screenshot shot;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image) return shot;
    shot.width_ = attributes.width;
    shot.height_ = attributes.height;
    shot.pixels_.resize(std::size_t(shot.width_) * std::size_t(shot.height_));
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < shot.height_; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(y) * image->bytes_per_line);
        for (int x = 0; x < shot.width_; ++x)
            shot.pixels_[std::size_t(y) * std::size_t(shot.width_) + std::size_t(x)] =
                direct ? (row[x] & 0xffffffu) : Colour(XGetPixel(image, x, y) & 0xffffffu);
    }
    XDestroyImage(image);
    return shot;
}

std::string Screenshot::summary(const Rect& area, int step) const {
    std::map<Colour, int> counts;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height_); y += step)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width_); x += step) ++counts[at(x, y)];
    std::vector<std::pair<int, Colour>> ranked;
    for (auto [colour, count] : counts) ranked.emplace_back(count, colour);
    std::sort(ranked.rbegin(), ranked.rend());
    std::string text;
    for (std::size_t i = 0; i < ranked.size() && i < 4; ++i)
        text += (i ? ", " : "") + describe_colour(ranked[i].second) + " x" + std::to_string(ranked[i].first);
    if (ranked.size() > 4) text += ", " + std::to_string(ranked.size() - 4) + " more colours";
    return text.empty() ? "nothing" : text;
}

ClientWindow::ClientWindow(const std::string& display, const Rect& wanted, Colour colour, const char* title) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    window_ = plain_window(display_, wanted, colour, ButtonPressMask);
    ask_to_be_placed(display_, window_, wanted);
    XStoreName(display_, window_, title);
    XMapWindow(display_, window_);
    XSync(display_, False);
}

ClientWindow::~ClientWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool ClientWindow::pressed(std::chrono::milliseconds wait) {
    if (!display_) return false;
    return poll_until(wait, [&] {
        XEvent event;
        return XCheckTypedWindowEvent(display_, window_, ButtonPress, &event) == True;
    });
}

void ClientWindow::forget_presses() {
    if (!display_) return;
    XSync(display_, False);
    XEvent event;
    while (XCheckTypedWindowEvent(display_, window_, ButtonPress, &event)) {
    }
}

DockWindow::DockWindow(const std::string& display, int screen_width, int height, Colour colour) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    const Rect place{0, 0, screen_width, height};
    window_ = plain_window(display_, place, colour, 0);
    ask_to_be_placed(display_, window_, place);
    XStoreName(display_, window_, "Panel");
    const long dock = long(atom(display_, "_NET_WM_WINDOW_TYPE_DOCK"));
    set_cardinals(display_, window_, "_NET_WM_WINDOW_TYPE", XA_ATOM, {dock});
    // left, right, top, bottom, then the start and end of each edge's span.
    set_cardinals(display_, window_, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL,
                  {0, 0, height, 0, 0, 0, 0, 0, 0, screen_width - 1, 0, 0});
    set_cardinals(display_, window_, "_NET_WM_STRUT", XA_CARDINAL, {0, 0, height, 0});
    set_cardinals(display_, window_, "_NET_WM_DESKTOP", XA_CARDINAL, {long(0xffffffffL)});
    XMapWindow(display_, window_);
    XSync(display_, False);
}

DockWindow::~DockWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void click_at(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void type_text(Display* display, const std::string& text) {
    for (char c : text) {
        const KeySym symbol = XStringToKeysym(std::string(1, c).c_str());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0) continue;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
}

void request_workspace(Display* display, unsigned long index) {
    Window root = DefaultRootWindow(display);
    auto count = cardinals(display, root, "_NET_NUMBER_OF_DESKTOPS");
    if (count.size() == 1 && count[0] <= index) {
        send_to_root(display, "_NET_NUMBER_OF_DESKTOPS", {long(index + 1)});
        (void)poll_until(5s, [&] {
            auto now = cardinals(display, root, "_NET_NUMBER_OF_DESKTOPS");
            return now.size() == 1 && now[0] > index;
        });
    }
    send_to_root(display, "_NET_CURRENT_DESKTOP", {long(index), long(CurrentTime)});
}

}  // namespace wynd::testing
