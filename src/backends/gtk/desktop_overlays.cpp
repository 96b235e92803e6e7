// The GTK desktop's overlay windows: transparent windows laid over the
// whole desktop (the render frames), which take clicks only inside their
// input shape and show nothing outside what they draw.
//
// A window manager that reparents puts its own frame window around every
// window it manages. That frame takes the clicks the overlay's input shape
// lets through, and a manager that keeps windows out of its panels' struts
// moves a full-screen overlay where the application moves it back, for
// ever. So an overlay is not managed at all (override-redirect), and the
// application does here what a window manager would have done for it:
// - Stacking: a floating overlay (level 3 and up) goes back on top each time
//   another window is mapped or restacked, but never above the active
//   window while that one is full screen (it goes just below it instead).
//   At the normal level it is not raised again: a window that becomes
//   active comes in front of it, and it comes to the front when ordered.
// - Focus: a window manager does not focus an unmanaged window, so the
//   overlay takes the input focus itself when a button goes down in it or
//   the application focuses it (once it is mapped).
// - Workspaces and the taskbar: an unmanaged window is on every workspace
//   and in no taskbar or window list of the window manager.
// - Drawing: without a compositing manager, X paints a transparent window's
//   pixels as they are (black); the window's bounding shape is then what it
//   draws, so everything else shows what lies beneath. With a compositing
//   manager the bounding shape is cleared and the window's own
//   transparency does that. A compositing manager that starts or stops
//   while the application runs is followed (GDK watches the _NET_WM_CM_S<n>
//   selection and reports composited-changed).

#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>

#undef Status

#include <algorithm>
#include <optional>
#include <utility>

namespace wynd::gtk {
namespace {

constexpr std::int64_t FLOATING_LEVEL = 3;

::Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

::Window xid_of(const WindowEntry& entry) {
    GdkWindow* gdk = gtk_widget_get_window(entry.window);
    return gdk ? GDK_WINDOW_XID(gdk) : None;
}

bool mapped(const WindowEntry& entry) {
    GdkWindow* gdk = gtk_widget_get_window(entry.window);
    return gdk && gdk_window_is_viewable(gdk);
}

// The child of the root that holds `window` (the window manager's frame of a
// managed window, or the window itself); None when it cannot be found.
::Window top_level_of(::Display* display, ::Window window) {
    const ::Window root = DefaultRootWindow(display);
    for (int depth = 0; window != None && depth < 16; ++depth) {
        ::Window found_root = None, parent = None;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &found_root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return None;
}

// The window the window manager says is active; None when it says none.
::Window active_window(::Display* display) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window window = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        window = ::Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return window;
}

bool full_screen(::Display* display, ::Window window) {
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom full_screen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool is_full_screen = false;
    if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        is_full_screen = std::find(atoms, atoms + count, full_screen) != atoms + count;
    }
    if (data) XFree(data);
    return is_full_screen;
}

void stack_below(::Display* display, ::Window window, ::Window sibling) {
    XWindowChanges changes{};
    changes.sibling = sibling;
    changes.stack_mode = Below;
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    XConfigureWindow(display, window, CWSibling | CWStackMode, &changes);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

bool is_overlay_xid(const GtkDesktop::Impl& impl, ::Window xid) {
    for (const auto& [label, entry] : impl.windows)
        if (entry->unmanaged && xid_of(*entry) == xid) return true;
    return false;
}

// Another window was mapped or restacked: the floating overlays go back on
// top, once per turn of the loop however many notices came.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    ::Window changed = None;
    if (event->type == ConfigureNotify && event->xconfigure.event != event->xconfigure.window)
        changed = event->xconfigure.window;
    else if (event->type == MapNotify && event->xmap.event != event->xmap.window)
        changed = event->xmap.window;
    else if (event->type == CirculateNotify && event->xcirculate.event != event->xcirculate.window)
        changed = event->xcirculate.window;
    else if (event->type == PropertyNotify && event->xproperty.window == DefaultRootWindow(event->xany.display) &&
             event->xproperty.atom == XInternAtom(event->xany.display, "_NET_ACTIVE_WINDOW", False)) {
        changed = DefaultRootWindow(event->xany.display);
        impl->active_window_changed = true;
    }
    if (changed == None || is_overlay_xid(*impl, changed)) return GDK_FILTER_CONTINUE;
    if (event->type != PropertyNotify) impl->restacked_windows.push_back(changed);
    impl->restack_overlays_soon();
    return GDK_FILTER_CONTINUE;
}

gboolean restack_now(gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    impl->restack_source = 0;
    impl->restack_overlays();
    return G_SOURCE_REMOVE;
}

void take_focus(WindowEntry& entry, guint32 time) {
    if (!mapped(entry)) {
        entry.focus_on_map = true;
        return;
    }
    entry.focus_on_map = false;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(x_display(), xid_of(entry), RevertToParent, time ? time : CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// A button going down anywhere in an overlay window gives it the keyboard.
// GDK reads the pointer through XInput 2, so the press comes as its generic
// event, whose data GDK has fetched before any filter runs; it names the
// innermost window (the page's), whose toplevel is the overlay's.
GdkFilterReturn on_any_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != GenericEvent || event->xcookie.evtype != XI_ButtonPress || !event->xcookie.data)
        return GDK_FILTER_CONTINUE;
    const auto* press = static_cast<const XIDeviceEvent*>(event->xcookie.data);
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), press->event);
    if (!window) return GDK_FILTER_CONTINUE;
    GdkWindow* top = gdk_window_get_toplevel(window);
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    for (const auto& [label, entry] : impl->windows) {
        if (!entry->unmanaged || entry->focused || gtk_widget_get_window(entry->window) != top) continue;
        take_focus(*entry, guint32(press->time));
        break;
    }
    return GDK_FILTER_CONTINUE;
}

gboolean on_overlay_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(widget);
    if (!entry) return FALSE;
    impl->restack_overlays();
    if (entry->focus_on_map) take_focus(*entry, gtk_get_current_event_time());
    return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    for (const auto& [label, entry] : impl->windows) apply_drawn_shape(*entry);
    XFlush(x_display());
}

}  // namespace

void apply_drawn_shape(WindowEntry& entry) {
    if (!entry.drawn_shape) return;
    GdkWindow* gdk = gtk_widget_get_window(entry.window);
    if (!gdk) return;
    const ::Window window = GDK_WINDOW_XID(gdk);
    if (gdk_screen_is_composited(gdk_window_get_screen(gdk))) {
        XShapeCombineMask(x_display(), window, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects;
    rects.reserve(entry.drawn_shape->size());
    for (const auto& r : *entry.drawn_shape)
        rects.push_back({short(r[0]), short(r[1]), static_cast<unsigned short>(r[2]),
                         static_cast<unsigned short>(r[3])});
    XShapeCombineRectangles(x_display(), window, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                            Unsorted);
}

void GtkDesktop::Impl::make_overlay_window(WindowEntry& entry) {
    GdkWindow* gdk = gtk_widget_get_window(entry.window);
    if (!gdk) return;
    entry.unmanaged = true;
    gdk_window_set_override_redirect(gdk, TRUE);
    // Nothing is drawn until the first islands arrive.
    entry.drawn_shape.emplace();
    apply_drawn_shape(entry);
    entry.handlers.push_back(g_signal_connect(entry.window, "map-event", G_CALLBACK(on_overlay_mapped), this));
    if (!overlay_root) {
        GdkScreen* screen = gdk_window_get_screen(gdk);
        composited_handler = g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
        GdkWindow* root = gdk_screen_get_root_window(screen);
        overlay_root = GDK_WINDOW(g_object_ref(root));
        gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK |
                                                 GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root, on_root_event, this);
        gdk_window_add_filter(nullptr, on_any_event, this);
    }
}

void GtkDesktop::Impl::stop_watching_overlays() {
    if (restack_source) g_source_remove(restack_source);
    restack_source = 0;
    if (!overlay_root) return;
    GdkWindow* root = std::exchange(overlay_root, nullptr);
    if (composited_handler) g_signal_handler_disconnect(gdk_window_get_screen(root), composited_handler);
    composited_handler = 0;
    gdk_window_remove_filter(root, on_root_event, this);
    gdk_window_remove_filter(nullptr, on_any_event, this);
    g_object_unref(root);
}

void GtkDesktop::Impl::restack_overlays_soon() {
    if (!restack_source) restack_source = g_idle_add_full(G_PRIORITY_DEFAULT, restack_now, this, nullptr);
}

void GtkDesktop::Impl::restack_overlays() {
    ::Display* display = x_display();
    const bool activated = std::exchange(active_window_changed, false);
    const auto restacked = std::exchange(restacked_windows, {});
    std::optional<::Window> active;  // read once, when an overlay needs it
    for (const auto& [label, entry] : windows) {
        if (!entry->unmanaged || !mapped(*entry)) continue;
        const bool floating = entry->level >= FLOATING_LEVEL;
        if (!floating && !activated && restacked.empty()) continue;
        if (!active) active = active_window(display);
        const ::Window own = xid_of(*entry);
        const ::Window active_top = *active != None && !is_overlay_xid(*this, *active) ? top_level_of(display, *active)
                                                                                      : None;
        if (!floating) {
            // At the normal level the active window comes in front of the
            // overlay when it becomes active or is raised, as it would of
            // any other window.
            const bool raised = std::find(restacked.begin(), restacked.end(), active_top) != restacked.end();
            if (active_top != None && (activated || raised)) stack_below(display, own, active_top);
        } else if (active_top != None && full_screen(display, *active)) {
            stack_below(display, own, active_top);
        } else {
            XRaiseWindow(display, own);
        }
    }
    XFlush(display);
}

void focus_overlay_window(WindowEntry& entry) {
    if (GdkWindow* gdk = gtk_widget_get_window(entry.window); gdk && mapped(entry)) gdk_window_raise(gdk);
    take_focus(entry, gtk_get_current_event_time());
}

}  // namespace wynd::gtk
