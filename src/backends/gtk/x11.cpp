// The X11 side of windows, where GTK has no API of its own. Xlib comes last:
// its macros (Status, None, Bool) would clash with our own names.

#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>

namespace wynd::gtk {

unsigned long GtkDesktop::x11_window(std::string_view label) const {
    auto* entry = impl_->find(label);
    if (!entry) return 0;
    GdkWindow* window = gtk_widget_get_window(entry->window);
    return window ? GDK_WINDOW_XID(window) : 0;
}


}  // namespace wynd::gtk
