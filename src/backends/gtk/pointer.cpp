// The GTK desktop's pointer: XQueryPointer on GDK's display, carried into
// the system space with the primary head. Buttons: left (Button1Mask) bit 0,
// right (Button3Mask) bit 1, middle (Button2Mask) bit 2. The sampler gets an
// X connection of its own.

#include "backends/gtk/pointer.hpp"
#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>

#undef Status

namespace wynd::gtk {
namespace {

std::uint64_t buttons_of(unsigned int mask) {
    std::uint64_t buttons = 0;
    if (mask & Button1Mask) buttons |= 1;
    if (mask & Button3Mask) buttons |= 2;
    if (mask & Button2Mask) buttons |= 4;
    return buttons;
}

// The sampler's own X connection: used only on the sampler's thread, never
// through GDK; positions are carried into the system space with the primary
// head kept in atomics by the screen listing.
class XPointerSampler final : public platform::PointerSampler {
public:
    explicit XPointerSampler(::Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {}
    ~XPointerSampler() override { XCloseDisplay(dpy_); }
    XPointerSampler(const XPointerSampler&) = delete;
    XPointerSampler& operator=(const XPointerSampler&) = delete;

    Result<platform::PointerState> read() override {
        ::Window root_back = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(dpy_, root_, &root_back, &child, &root_x, &root_y, &x, &y, &mask))
            return base::fail("The pointer is on another screen.");
        const auto [x_points, y_points] = system_point_from_root(root_x, root_y);
        return platform::PointerState{x_points, y_points, buttons_of(mask)};
    }

private:
    ::Display* dpy_;
    ::Window root_;
};

class GtkPointer final : public platform::Pointer {
public:
    Result<std::unique_ptr<platform::PointerSampler>> open_sampler() override {
        (void)primary_root_geometry();  // listed here, on the main thread, when not known yet
        const char* name = gdk_display_get_name(gdk_display_get_default());
        ::Display* dpy = XOpenDisplay(name);
        if (dpy == nullptr) return base::fail(std::string("Cannot open the X display ") + (name ? name : ""));
        return std::make_unique<XPointerSampler>(dpy);
    }

    Result<platform::PointerState> read() const override {
        ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        ::Window root = DefaultRootWindow(dpy), root_back = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(dpy, root, &root_back, &child, &root_x, &root_y, &x, &y, &mask))
            return base::fail("The pointer is on another screen.");
        const auto [x_points, y_points] = system_point_from_root(root_x, root_y);
        return platform::PointerState{x_points, y_points, buttons_of(mask)};
    }
};

}  // namespace

std::unique_ptr<platform::Pointer> make_pointer() { return std::make_unique<GtkPointer>(); }

}  // namespace wynd::gtk
