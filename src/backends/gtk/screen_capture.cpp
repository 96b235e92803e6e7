// The GTK desktop's screen capture, from the X server on a thread with its
// own connection, free of GTK (so a tool without a desktop can use it).
//
// Displays are the RandR 1.5 monitors (else the Xinerama heads, else the
// root) in points, top-left origin on the primary: root pixels divided by
// the scale the desktop gives. Applications are the process ids of the
// clients of mapped top-levels as the X server gives them (X-Resource
// QueryClientIds, over an XCB connection of the worker's; _NET_WM_PID,
// which any client may write for any window, only when the server lacks the
// extension); under a window manager a frame counts by the client inside it
// (the window with WM_STATE). Windows are those clients by XID.
//
// A screenshot is painted from the Composite extension (x11_composite.hpp,
// shared with the screen capture tool): the root's
// background (_XROOTPMAP_ID, else black), then every mapped top-level in
// stacking order from its own pixmap, leaving out the windows of the
// excluded applications except the excepted windows. The top-levels are
// redirected (automatically, so the server still paints the screen) on the
// first capture; a window seen for the first time is exposed and read once
// it has been painted again whole, waiting at most 200 ms. Images of depth
// 24 come as 32 bits per pixel, least significant byte first: blue, green,
// red, unused.
// An X error becomes a failure of domain "X11" with its code and text.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include "backends/gtk/screen_capture.hpp"
#include "backends/gtk/impl.hpp"
#include "backends/gtk/x11_composite.hpp"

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

using x11::Rect;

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
            xcb_disconnect(resources_connection_);
            resources_connection_ = nullptr;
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
        resources_connection_ = xcb_connect(DisplayString(display_), nullptr);
        if (xcb_connection_has_error(resources_connection_) == 0) {
            if (const auto* extension = xcb_get_extension_data(resources_connection_, &xcb_res_id);
                extension && extension->present) {
                xcb_generic_error_t* error = nullptr;
                auto* version = xcb_res_query_version_reply(
                    resources_connection_, xcb_res_query_version(resources_connection_, 1, 2), &error);
                std::free(error);
                resources_ = version != nullptr && (version->server_major > 1 ||
                                                    (version->server_major == 1 && version->server_minor >= 2));
                std::free(version);
            }
        }
        return std::nullopt;
    }

    double scale() const {
        const double s = scale_ ? scale_() : 1;
        return s > 0 ? s : 1;
    }


    std::vector<TopLevel> top_levels() {
        std::vector<TopLevel> out;
        ::Window root = DefaultRootWindow(display_);
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root_back, &parent, &children, &count) || children == nullptr) return out;
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        const Atom state_atom = XInternAtom(display_, "WM_STATE", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
            if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
            TopLevel top;
            top.window = children[i];
            top.client = children[i];
            top.rect = {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                        attributes.height + 2 * attributes.border_width};
            // A window manager's frame: the client inside it, a few levels
            // down (breadth first). Without a window manager no window has
            // WM_STATE and a top-level is its own client.
            if (!has_property(children[i], state_atom) && !find_client(children[i], state_atom, 4, top) &&
                !resources_)
                (void)find_client(children[i], pid_atom, 4, top);
            top.pid = pid_of(top.client, pid_atom);
            out.push_back(top);
        }
        XFree(children);
        (void)take_error(display_);  // windows that vanished meanwhile
        return out;
    }

    bool has_property(::Window window, Atom property) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &actual,
                                             &format, &count, &after, &data) == Success;
        if (data) XFree(data);
        return read && actual != None;
    }

    // The client with `marker` a few levels below `window`, into `top`.
    bool find_client(::Window window, Atom marker, int depth, TopLevel& top) {
        if (depth == 0) return false;
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root_back, &parent, &children, &count) || children == nullptr) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (has_property(children[i], marker)) {
                top.client = children[i];
                found = true;
            }
        }
        for (unsigned int i = 0; i < count && !found; ++i) found = find_client(children[i], marker, depth - 1, top);
        XFree(children);
        return found;
    }

    // The process of the client that made `window`, as the server knows it;
    // _NET_WM_PID only without X-Resource. -1 when neither says.
    std::int64_t pid_of(::Window window, Atom pid_atom) {
        if (!resources_) {
            auto pid = cardinal_list(display_, window, pid_atom, XA_CARDINAL);
            return pid.empty() ? -1 : std::int64_t(pid.front() & 0xffffffffu);
        }
        xcb_res_client_id_spec_t spec{std::uint32_t(window), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_res_query_client_ids_reply(resources_connection_,
                                                     xcb_res_query_client_ids(resources_connection_, 1, &spec), &error);
        std::free(error);
        std::int64_t pid = -1;
        if (reply != nullptr) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1)
                    pid = *xcb_res_client_id_value_value(it.data);
            }
            std::free(reply);
        }
        return pid;
    }

    platform::ContentAnswer content() {
        if (auto error = connect()) return *error;
        platform::ShareableContent content;
        const double s = scale();
        const auto heads = x11::heads_primary_first(display_);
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
    // covered it), and is read once it has been painted again: once the
    // Damage reported after the exposure covers its client's whole area, at
    // most 200 ms in all. Neither the damage the redirection itself reports
    // nor a first small paint is the repaint: a window read then keeps what
    // covered it (measured under openbox with GDK_SCALE=2: a frame read
    // after the first damage showed the window that had covered it).
    void prepare(const std::vector<TopLevel>& tops) {
        ::Window root = DefaultRootWindow(display_);
        if (!redirected_) {
            XCompositeRedirectSubwindows(display_, root, CompositeRedirectAutomatic);
            redirected_ = true;
            XSync(display_, False);
        }
        // The client's part of the window: what its repaint covers (a
        // window manager need not repaint its frame's decorations).
        std::map<::Window, XRectangle> waiting;
        std::vector<const TopLevel*> fresh;
        for (const auto& top : tops) {
            if (seen_.contains(top.window)) continue;
            seen_.insert(top.window);
            fresh.push_back(&top);
            if (damage_) {
                damages_.push_back(XDamageCreate(display_, top.window, XDamageReportRawRectangles));
                XRectangle client{0, 0, std::uint16_t(top.rect.width), std::uint16_t(top.rect.height)};
                XWindowAttributes attributes{};
                ::Window child = 0;
                int x = 0, y = 0;
                if (top.client != top.window && XGetWindowAttributes(display_, top.client, &attributes) &&
                    XTranslateCoordinates(display_, top.client, top.window, 0, 0, &x, &y, &child))
                    client = {std::int16_t(x), std::int16_t(y), std::uint16_t(attributes.width),
                              std::uint16_t(attributes.height)};
                waiting.emplace(top.window, client);
            }
        }
        // What the redirection itself reports (the whole window, with the
        // copy of the screen it starts from) is not a repaint.
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        for (const TopLevel* top : fresh) {
            XClearArea(display_, top->window, 0, 0, 0, 0, True);
            if (top->client != top->window) XClearArea(display_, top->client, 0, 0, 0, 0, True);
        }
        XFlush(display_);
        x11::await_repaint(display_, damage_event_, std::move(waiting), std::chrono::milliseconds(200));
    }

    platform::ImageAnswer picture(const platform::CaptureFilter& filter,
                                  const platform::CaptureConfiguration& configuration) {
        if (auto error = connect()) return *error;
        if (!composite_) return platform::CaptureError{"X11", 0, "The X server has no Composite extension."};
        const double s = scale();
        const auto heads = x11::heads_primary_first(display_);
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
                x11::paint(canvas, area, image, area.x, area.y, true);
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
                x11::paint(canvas, area, image, r.x, r.y, true);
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
    // The X-Resource queries' own connection (Xlib here has no XCB bridge).
    xcb_connection_t* resources_connection_ = nullptr;
    bool resources_ = false;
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
