// The GTK desktop's screen capture, from the X server on a thread with its
// own connection, free of GTK (so a tool without a desktop can use it).
//
// Displays are the RandR 1.5 monitors (else the Xinerama heads, else the
// root) in points, top-left origin on the primary: root pixels divided by
// the scale the desktop gives. Applications are the process ids of the
// clients of mapped top-levels (_NET_WM_PID; under a window manager a
// frame counts by the client inside it); windows are those clients by XID.
//
// A screenshot is painted from the Composite extension: the root's
// background (_XROOTPMAP_ID, else black), then every mapped top-level in
// stacking order from its own pixmap, leaving out the windows of the
// excluded applications except the excepted windows. The top-levels are
// redirected (automatically, so the server still paints the screen) on the
// first capture; a window seen for the first time is exposed and read once
// it has been painted again, waiting at most 200 ms. Images of depth 24 come as 32 bits
// per pixel, least significant byte first: blue, green, red, unused.
// An X error becomes a failure of domain "X11" with its code and text.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "backends/gtk/impl.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#undef Status

namespace wynd::gtk {
namespace {

// The first X error on our connection since the last look. Errors of other
// connections (GDK's) go to the handler that was there before.
std::mutex error_mutex;
Display* error_display = nullptr;
std::optional<platform::CaptureError> captured_error;
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(error_mutex);
        if (display == error_display) {
            if (!captured_error) {
                char text[256] = {0};
                XGetErrorText(display, event->error_code, text, sizeof text);
                captured_error = platform::CaptureError{"X11", event->error_code, text};
            }
            return 0;
        }
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

std::optional<platform::CaptureError> take_error(Display* display) {
    XSync(display, False);
    std::lock_guard lock(error_mutex);
    return std::exchange(captured_error, std::nullopt);
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<unsigned long> cardinal_list(Display* display, ::Window window, Atom property, Atom type) {
    std::vector<unsigned long> out;
    if (property == None) return out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

struct TopLevel {
    ::Window window = 0;  // the top-level (a frame under a window manager)
    ::Window client = 0;  // the client inside it with a process id, else the top-level
    std::int64_t pid = -1;
    Rect rect;  // root coordinates, border included
};

class X11Capture final : public platform::ScreenCapture {
public:
    explicit X11Capture(std::function<double()> scale) : scale_(std::move(scale)) {}

    ~X11Capture() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void shareable_content(std::function<void(platform::ContentAnswer)> done) override {
        submit([this, done = std::move(done)] { done(content()); });
    }

    void screenshot(const platform::CaptureFilter& filter, const platform::CaptureConfiguration& configuration,
                    std::function<void(platform::ImageAnswer)> done) override {
        submit([this, filter, configuration, done = std::move(done)] { done(picture(filter, configuration)); });
    }

private:
    void submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
        if (!worker_.joinable()) worker_ = std::thread([this] { serve(); });
        wake_.notify_all();
    }

    void serve() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
        if (display_ != nullptr) {
            {
                std::lock_guard lock(error_mutex);
                error_display = nullptr;
            }
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }

    // The connection, opened on first use on this thread.
    std::optional<platform::CaptureError> connect() {
        if (display_ != nullptr) return std::nullopt;
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return platform::CaptureError{"X11", 0, "The X display cannot be opened."};
        {
            std::lock_guard lock(error_mutex);
            error_display = display_;
            captured_error.reset();
            XErrorHandler before = XSetErrorHandler(on_x_error);
            if (before != on_x_error) previous_handler = before;
        }
        int event_base = 0, error_base = 0, major = 0, minor = 2;
        composite_ = XCompositeQueryExtension(display_, &event_base, &error_base) &&
                     XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
        damage_ = XDamageQueryExtension(display_, &damage_event_, &error_base);
        return std::nullopt;
    }

    double scale() const {
        const double s = scale_ ? scale_() : 1;
        return s > 0 ? s : 1;
    }

    std::vector<Rect> heads_primary_first() {
        ::Window root = DefaultRootWindow(display_);
        std::vector<Rect> heads;
        int primary = -1;
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (XRRQueryExtension(display_, &event_base, &error_base) && XRRQueryVersion(display_, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, root, True, &count)) {
                for (int i = 0; i < count; ++i) {
                    heads.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
                    if (monitors[i].primary) primary = i;
                }
                XRRFreeMonitors(monitors);
            }
        }
        if (XineramaQueryExtension(display_, &event_base, &error_base) && XineramaIsActive(display_)) {
            int count = 0;
            if (XineramaScreenInfo* screens = XineramaQueryScreens(display_, &count)) {
                if (std::size_t(count) > heads.size()) {
                    heads.clear();
                    primary = -1;
                    for (int i = 0; i < count; ++i)
                        heads.push_back({screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height});
                }
                XFree(screens);
            }
        }
        if (heads.empty())
            heads.push_back({0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                             DisplayHeight(display_, DefaultScreen(display_))});
        if (primary < 0) {
            auto origin = std::find_if(heads.begin(), heads.end(), [](const Rect& r) { return r.x == 0 && r.y == 0; });
            primary = origin == heads.end() ? 0 : int(origin - heads.begin());
        }
        std::rotate(heads.begin(), heads.begin() + primary, heads.begin() + primary + 1);
        return heads;
    }

    std::vector<TopLevel> top_levels() {
        std::vector<TopLevel> out;
        ::Window root = DefaultRootWindow(display_);
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root_back, &parent, &children, &count) || children == nullptr) return out;
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
            if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
            TopLevel top;
            top.window = children[i];
            top.client = children[i];
            top.rect = {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                        attributes.height + 2 * attributes.border_width};
            if (auto pid = cardinal_list(display_, children[i], pid_atom, XA_CARDINAL); !pid.empty()) {
                top.pid = std::int64_t(pid.front());
            } else {
                // A window manager's frame: the client inside it, a few
                // levels down (breadth first).
                find_client(children[i], pid_atom, 4, top);
            }
            out.push_back(top);
        }
        XFree(children);
        (void)take_error(display_);  // windows that vanished meanwhile
        return out;
    }

    bool find_client(::Window window, Atom pid_atom, int depth, TopLevel& top) {
        if (depth == 0) return false;
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root_back, &parent, &children, &count) || children == nullptr) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (auto pid = cardinal_list(display_, children[i], pid_atom, XA_CARDINAL); !pid.empty()) {
                top.client = children[i];
                top.pid = std::int64_t(pid.front());
                found = true;
            }
        }
        for (unsigned int i = 0; i < count && !found; ++i) found = find_client(children[i], pid_atom, depth - 1, top);
        XFree(children);
        return found;
    }

    platform::ContentAnswer content() {
        if (auto error = connect()) return *error;
        platform::ShareableContent content;
        const double s = scale();
        const auto heads = heads_primary_first();
        const Rect primary = heads.front();
        std::uint32_t id = 1;
        for (const auto& head : heads) {
            content.displays.push_back({id++, (head.x - primary.x) / s, (head.y - primary.y) / s, head.width / s,
                                        head.height / s, s});
        }
        std::set<std::int64_t> pids;
        for (const auto& top : top_levels()) {
            if (top.pid < 0) continue;
            content.windows.push_back({std::uint32_t(top.client), top.pid});
            if (pids.insert(top.pid).second) content.applications.push_back({top.pid, ""});
        }
        if (auto error = take_error(display_)) return *error;
        return content;
    }

    // Redirects the top-levels once. A window seen for the first time is
    // exposed whole (its pixmap starts as a copy of the screen, with what
    // covered it), and is read once it has been painted again: after its
    // first Damage event and 50 ms without another, at most 200 ms in all.
    void prepare(const std::vector<TopLevel>& tops) {
        ::Window root = DefaultRootWindow(display_);
        if (!redirected_) {
            XCompositeRedirectSubwindows(display_, root, CompositeRedirectAutomatic);
            redirected_ = true;
        }
        std::set<::Window> waiting;
        for (const auto& top : tops) {
            if (seen_.contains(top.window)) continue;
            seen_.insert(top.window);
            if (damage_) {
                damages_.push_back(XDamageCreate(display_, top.window, XDamageReportRawRectangles));
                waiting.insert(top.window);
            }
            XClearArea(display_, top.window, 0, 0, 0, 0, True);
            if (top.client != top.window) XClearArea(display_, top.client, 0, 0, 0, 0, True);
        }
        XFlush(display_);
        if (waiting.empty()) return;
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::milliseconds(200);
        auto last = start;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == damage_event_ + XDamageNotify) {
                    waiting.erase(reinterpret_cast<XDamageNotifyEvent*>(&event)->drawable);
                    last = std::chrono::steady_clock::now();
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            if (waiting.empty() && now - last >= std::chrono::milliseconds(50)) break;
            const auto until = waiting.empty() ? std::min(deadline, last + std::chrono::milliseconds(50)) : deadline;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::max<long long>(1, left.count())));
        }
    }

    // Copies `image` (32 bits per pixel, LSB first) at root position `at`
    // into the canvas of `area`.
    static void paint(std::vector<std::uint8_t>& canvas, const Rect& area, XImage* image, int at_x, int at_y) {
        const bool lsb = image->byte_order == LSBFirst;
        for (int y = 0; y < image->height; ++y) {
            const int cy = at_y + y - area.y;
            if (cy < 0 || cy >= area.height) continue;
            for (int x = 0; x < image->width; ++x) {
                const int cx = at_x + x - area.x;
                if (cx < 0 || cx >= area.width) continue;
                std::uint8_t* out = &canvas[(std::size_t(cy) * area.width + cx) * 4];
                if (image->bits_per_pixel == 32 && lsb) {
                    const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) +
                                     std::size_t(y) * image->bytes_per_line + std::size_t(x) * 4;
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                } else {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    out[0] = std::uint8_t(pixel & 0xff);
                    out[1] = std::uint8_t((pixel >> 8) & 0xff);
                    out[2] = std::uint8_t((pixel >> 16) & 0xff);
                }
                out[3] = 255;
            }
        }
    }

    platform::ImageAnswer picture(const platform::CaptureFilter& filter,
                                  const platform::CaptureConfiguration& configuration) {
        if (auto error = connect()) return *error;
        if (!composite_) return platform::CaptureError{"X11", 0, "The X server has no Composite extension."};
        const double s = scale();
        const auto heads = heads_primary_first();
        const Rect primary = heads.front();
        const Rect area{int(std::lround(filter.display.x * s)) + primary.x,
                        int(std::lround(filter.display.y * s)) + primary.y, int(configuration.width),
                        int(configuration.height)};
        std::vector<std::uint8_t> canvas(std::size_t(area.width) * area.height * 4, 0);
        for (std::size_t i = 3; i < canvas.size(); i += 4) canvas[i] = 255;
        ::Window root = DefaultRootWindow(display_);

        // The background.
        const Atom background = XInternAtom(display_, "_XROOTPMAP_ID", True);
        if (auto pixmap = cardinal_list(display_, root, background, XA_PIXMAP); !pixmap.empty()) {
            if (XImage* image = XGetImage(display_, Pixmap(pixmap.front()), area.x, area.y, area.width, area.height,
                                          AllPlanes, ZPixmap)) {
                paint(canvas, area, image, area.x, area.y);
                XDestroyImage(image);
            }
            (void)take_error(display_);  // a stale background pixmap: black
        }

        std::set<std::int64_t> excluded;
        for (const auto& application : filter.excluded) excluded.insert(application.pid);
        std::set<std::uint32_t> excepted;
        for (const auto& window : filter.excepted) excepted.insert(window.number);
        auto tops = top_levels();
        std::erase_if(tops, [&](const TopLevel& top) {
            return excluded.contains(top.pid) && !excepted.contains(std::uint32_t(top.client)) &&
                   !excepted.contains(std::uint32_t(top.window));
        });
        prepare(tops);
        for (const auto& top : tops) {
            const Rect& r = top.rect;
            if (r.x >= area.x + area.width || r.y >= area.y + area.height || r.x + r.width <= area.x ||
                r.y + r.height <= area.y)
                continue;
            Pixmap pixmap = XCompositeNameWindowPixmap(display_, top.window);
            XImage* image = XGetImage(display_, pixmap, 0, 0, r.width, r.height, AllPlanes, ZPixmap);
            auto error = take_error(display_);
            XFreePixmap(display_, pixmap);
            if (image != nullptr) {
                paint(canvas, area, image, r.x, r.y);
                XDestroyImage(image);
            }
            if (error && error->code != BadMatch && error->code != BadWindow && error->code != BadDrawable)
                return *error;
        }
        (void)take_error(display_);

        platform::CapturedImage out;
        out.width = std::uint64_t(area.width);
        out.height = std::uint64_t(area.height);
        out.bytes_per_row = out.width * 4;
        out.data = std::make_shared<std::vector<std::uint8_t>>(std::move(canvas));
        return out;
    }

    std::function<double()> scale_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;

    // The worker's own.
    Display* display_ = nullptr;
    bool composite_ = false;
    bool damage_ = false;
    int damage_event_ = 0;
    bool redirected_ = false;
    std::set<::Window> seen_;
    std::vector<Damage> damages_;
};

}  // namespace

std::unique_ptr<platform::ScreenCapture> make_screen_capture(std::function<double()> scale) {
    return std::make_unique<X11Capture>(std::move(scale));
}

}  // namespace wynd::gtk
