// The GTK desktop's window list, read from X11 on the main thread (where
// GDK traps the errors of windows that vanish while they are read): the
// window manager's _NET_CLIENT_LIST_STACKING when it keeps one, else the
// root's children, both reversed to run front to back. Override-redirect
// and unmapped windows are skipped. Bounds are the frames in root
// coordinates carried to points by the screen's scale; the owner is
// _NET_WM_PID, the name _NET_WM_NAME (else WM_NAME), the owner's name the
// WM_CLASS class; keep-above windows sit on the floating layer (3); alpha
// is _NET_WM_WINDOW_OPACITY.

#include <future>
#include <memory>

#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#undef Status

namespace wynd::gtk {
namespace {

std::vector<unsigned long> cardinals(Display* display, ::Window window, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom property = XInternAtom(display, name, True);
    if (property == None) return out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 65536, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

std::string text_property(Display* display, ::Window window, const char* name) {
    Atom property = XInternAtom(display, name, True);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (property == None) return {};
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, utf8, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 8)
        out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
}

std::vector<platform::ListedWindow> read_list(GdkDisplay* gdk_display, double scale) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    ::Window root = DefaultRootWindow(display);
    std::vector<platform::ListedWindow> rows;
    gdk_x11_display_error_trap_push(gdk_display);
    std::vector<unsigned long> order = cardinals(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (order.empty()) {
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &root_back, &parent, &children, &count) && children) {
            order.assign(children, children + count);
            XFree(children);
        }
    }
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const ::Window window = ::Window(*it);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes)) continue;
        if (attributes.override_redirect || attributes.map_state != IsViewable) continue;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        platform::ListedWindow row;
        row.number = std::uint32_t(window);
        row.x = x / scale;
        row.y = y / scale;
        row.width = attributes.width / scale;
        row.height = attributes.height / scale;
        if (auto pid = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL); !pid.empty())
            row.owner_pid = std::int64_t(pid.front());
        row.name = text_property(display, window, "_NET_WM_NAME");
        if (row.name.empty()) {
            char* name = nullptr;
            if (XFetchName(display, window, &name) && name) {
                row.name = name;
                XFree(name);
            }
        }
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            if (hint.res_class) row.owner_name = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        for (auto state : cardinals(display, window, "_NET_WM_STATE", XA_ATOM))
            if (Atom(state) == above) row.layer = 3;
        if (auto opacity = cardinals(display, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL); !opacity.empty())
            row.alpha = double(opacity.front() & 0xFFFFFFFFul) / double(0xFFFFFFFFul);
        rows.push_back(std::move(row));
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return rows;
}

class GtkWindowList final : public platform::WindowList {
public:
    explicit GtkWindowList(std::shared_ptr<PostQueue> queue) : queue_(std::move(queue)) {}

    std::optional<std::vector<platform::WindowEntry>> on_screen() const override {
        auto promise = std::make_shared<std::promise<std::optional<std::vector<platform::ListedWindow>>>>();
        auto future = promise->get_future();
        const bool posted = post_to(queue_, [promise] {
            GdkDisplay* display = gdk_display_get_default();
            GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
            const double scale = primary ? std::max(1, gdk_monitor_get_scale_factor(primary)) : 1;
            if (display) promise->set_value(read_list(display, scale));
            else promise->set_value(std::nullopt);
        });
        if (!posted) return std::nullopt;
        if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return std::nullopt;
        auto rows = future.get();
        if (!rows) return std::nullopt;
        std::vector<platform::WindowEntry> entries;
        entries.reserve(rows->size());
        for (const auto& row : *rows) entries.push_back(platform::entry_of(row));
        return entries;
    }

private:
    std::shared_ptr<PostQueue> queue_;
};

}  // namespace

std::unique_ptr<platform::WindowList> make_window_list(std::shared_ptr<PostQueue> queue) {
    return std::make_unique<GtkWindowList>(std::move(queue));
}

}  // namespace wynd::gtk
