// The GTK desktop's pointer: XQueryPointer on GDK's display, carried into
// the system space with the primary head. Buttons: left (Button1Mask) bit 0,
// right (Button3Mask) bit 1, middle (Button2Mask) bit 2.

#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>

#undef Status

namespace wynd::gtk {
namespace {

class GtkPointer final : public platform::Pointer {
public:
    Result<platform::PointerState> read() const override {
        ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        ::Window root = DefaultRootWindow(dpy), root_back = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(dpy, root, &root_back, &child, &root_x, &root_y, &x, &y, &mask))
            return base::fail("The pointer is on another screen.");
        std::uint64_t buttons = 0;
        if (mask & Button1Mask) buttons |= 1;
        if (mask & Button3Mask) buttons |= 2;
        if (mask & Button2Mask) buttons |= 4;
        const RootRect primary = primary_root_geometry();
        return platform::PointerState{double(root_x - primary.x), double(primary.height - (root_y - primary.y)),
                                      buttons};
    }
};

}  // namespace

std::unique_ptr<platform::Pointer> make_pointer() { return std::make_unique<GtkPointer>(); }

}  // namespace wynd::gtk
