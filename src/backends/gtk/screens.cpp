// The GTK desktop's screens: RandR 1.5 monitors, or the Xinerama heads when
// Xinerama lists more (a nested server with several heads reports one RandR
// monitor). GdkMonitor is not used: under Xephyr with two Xinerama heads GDK
// sees one. Primary first (RandR's primary, else the head at 0,0); numbers
// are the monitor's first output id (Xinerama: head index + 1); the visible
// frame is the head within _NET_WORKAREA when the window manager sets it.
// Root coordinates are device pixels; the system space is in points (root
// pixels divided by GDK's window scale, as GTK's own window positions and
// sizes are), origin at the primary's bottom-left corner, y upward. Xlib
// comes last: its macros would clash with our names.

#include "backends/gtk/screens.hpp"
#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>

namespace wynd::gtk {
namespace {

std::atomic<bool> primary_known{false};
std::atomic<int> primary_x{0}, primary_y{0}, primary_width{0}, primary_height{0};
// GDK's window scale, from the last listing of the screens.
std::atomic<int> listed_scale{0};

struct Head {
    RootRect rect;
    std::optional<std::uint32_t> number;
    double width_mm = 0;
    double height_mm = 0;
    bool primary = false;
    bool built_in = false;
};

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

bool built_in_output(Display* dpy, ::Window root, RROutput output) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root);
    if (!resources) return false;
    bool built_in = false;
    if (XRROutputInfo* info = XRRGetOutputInfo(dpy, resources, output)) {
        std::string name(info->name ? info->name : "");
        built_in = name.starts_with("eDP") || name.starts_with("LVDS") || name.starts_with("DSI");
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    return built_in;
}

std::vector<Head> randr_heads(Display* dpy, ::Window root) {
    std::vector<Head> heads;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor)) return heads;
    if (major < 1 || (major == 1 && minor < 5)) return heads;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
    if (!monitors) return heads;
    for (int i = 0; i < count; ++i) {
        const auto& m = monitors[i];
        Head head;
        head.rect = {m.x, m.y, m.width, m.height};
        if (m.noutput > 0) {
            head.number = std::uint32_t(m.outputs[0]);
            head.built_in = built_in_output(dpy, root, m.outputs[0]);
        }
        head.width_mm = m.mwidth;
        head.height_mm = m.mheight;
        head.primary = m.primary;
        heads.push_back(head);
    }
    XRRFreeMonitors(monitors);
    return heads;
}

std::vector<Head> xinerama_heads(Display* dpy) {
    std::vector<Head> heads;
    int event_base = 0, error_base = 0;
    if (!XineramaQueryExtension(dpy, &event_base, &error_base) || !XineramaIsActive(dpy)) return heads;
    int count = 0;
    XineramaScreenInfo* screens = XineramaQueryScreens(dpy, &count);
    if (!screens) return heads;
    for (int i = 0; i < count; ++i) {
        Head head;
        head.rect = {screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height};
        head.number = std::uint32_t(i + 1);
        heads.push_back(head);
    }
    XFree(screens);
    return heads;
}

// The work area of the first desktop, when the window manager sets one.
std::optional<RootRect> work_area(Display* dpy, ::Window root) {
    Atom property = XInternAtom(dpy, "_NET_WORKAREA", True);
    if (property == 0) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, property, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    std::optional<RootRect> area;
    if (format == 32 && items >= 4) {
        const long* values = reinterpret_cast<const long*>(data);
        area = RootRect{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    XFree(data);
    return area;
}

RootRect intersect(const RootRect& a, const RootRect& b) {
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {a.x, a.y, 0, 0};
    return {left, top, right - left, bottom - top};
}

// Main thread.
std::vector<Head> heads_primary_first() {
    listed_scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
    Display* dpy = x_display();
    ::Window root = DefaultRootWindow(dpy);
    auto heads = randr_heads(dpy, root);
    if (auto xinerama = xinerama_heads(dpy); xinerama.size() > heads.size()) heads = std::move(xinerama);
    auto primary = std::find_if(heads.begin(), heads.end(), [](const Head& h) { return h.primary; });
    if (primary == heads.end())
        primary = std::find_if(heads.begin(), heads.end(), [](const Head& h) { return h.rect.x == 0 && h.rect.y == 0; });
    if (primary != heads.end() && primary != heads.begin()) std::rotate(heads.begin(), primary, primary + 1);
    if (!heads.empty()) {
        primary_x = heads.front().rect.x;
        primary_y = heads.front().rect.y;
        primary_width = heads.front().rect.width;
        primary_height = heads.front().rect.height;
        primary_known = true;
    }
    return heads;
}

// Root pixels into the system space in points.
platform::SystemRect to_system(const RootRect& r, const RootRect& primary, double scale) {
    return {(r.x - primary.x) / scale, (primary.height - (r.y - primary.y) - r.height) / scale, r.width / scale,
            r.height / scale};
}

class GtkScreens final : public platform::Screens {
public:
    ~GtkScreens() override {
        if (GdkScreen* screen = gdk_screen_get_default(); screen && connected_)
            g_signal_handlers_disconnect_by_data(screen, this);
    }

    std::vector<platform::Screen> list() const override {
        const auto heads = heads_primary_first();
        if (heads.empty()) return {};
        Display* dpy = x_display();
        const auto area = work_area(dpy, DefaultRootWindow(dpy));
        const RootRect primary = heads.front().rect;
        const double scale = known_scale();
        std::vector<platform::Screen> out;
        for (const auto& head : heads) {
            platform::Screen screen;
            screen.number = head.number;
            screen.frame = to_system(head.rect, primary, scale);
            screen.visible_frame = to_system(area ? intersect(head.rect, *area) : head.rect, primary, scale);
            screen.scale = scale;
            screen.width_mm = head.width_mm;
            screen.height_mm = head.height_mm;
            screen.built_in = head.built_in;
            out.push_back(screen);
        }
        return out;
    }

    void on_change(std::function<void()> handler) override {
        handler_ = std::move(handler);
        if (connected_) return;
        connected_ = true;
        GdkScreen* screen = gdk_screen_get_default();
        g_signal_connect(screen, "monitors-changed", G_CALLBACK(changed), this);
        g_signal_connect(screen, "size-changed", G_CALLBACK(changed), this);
    }

private:
    static void changed(GdkScreen*, gpointer data) {
        auto* self = static_cast<GtkScreens*>(data);
        (void)heads_primary_first();
        if (self->handler_) self->handler_();
    }
    std::function<void()> handler_;
    bool connected_ = false;
};

}  // namespace

RootRect primary_root_geometry() {
    if (!primary_known) (void)heads_primary_first();
    return {primary_x.load(), primary_y.load(), primary_width.load(), primary_height.load()};
}

std::pair<int, int> known_primary_origin() {
    if (!primary_known) return {0, 0};
    return {primary_x.load(), primary_y.load()};
}

platform::SystemRect system_from_points(double x, double y, double width, double height) {
    const RootRect primary = primary_root_geometry();
    const double scale = known_scale();
    const double left = primary.x / scale, top = primary.y / scale, primary_height = primary.height / scale;
    return {x - left, primary_height - (y - top) - height, width, height};
}

shell::Frame points_from_system(const platform::SystemRect& frame) {
    const RootRect primary = primary_root_geometry();
    const double scale = known_scale();
    const double left = primary.x / scale, top = primary.y / scale, primary_height = primary.height / scale;
    return {frame.x + left, top + (primary_height - frame.y - frame.height), frame.width, frame.height};
}

std::pair<double, double> system_point_from_root(int root_x, int root_y) {
    const RootRect primary = primary_root_geometry();
    const double scale = known_scale();
    return {(root_x - primary.x) / scale, (primary.height - (root_y - primary.y)) / scale};
}

double known_scale() {
    if (const int listed = listed_scale.load(); listed > 0) return listed;
    if (const char* given = std::getenv("GDK_SCALE")) {
        const int scale = std::atoi(given);
        if (scale > 0) return scale;
    }
    return 1;
}

std::unique_ptr<platform::Screens> make_screens() { return std::make_unique<GtkScreens>(); }

}  // namespace wynd::gtk
