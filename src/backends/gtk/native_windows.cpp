// The GTK desktop's native windows: numbers are the toplevels' X11 ids
// (windows are realised at creation). Level and behaviour stay integers
// here and map to what window managers offer: keep-above
// (_NET_WM_STATE_ABOVE) for level 3 and up, sticky for behaviour bit 0
// (joins all spaces), skip-taskbar and skip-pager for bit 64; the
// full-screen bits map to nothing. Opaque and shadow are recorded only: a
// transparent, undecorated window is neither, and its visual is fixed at
// creation. Not movable: the window manager is asked to offer no move.
// Frames are carried between GTK's root points and the system space with the
// primary head.

#include "backends/gtk/native_windows.hpp"
#include "backends/gtk/impl.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#undef Status

namespace wynd::gtk {
namespace {

constexpr std::int64_t FLOATING_LEVEL = 3;
constexpr std::uint64_t JOINS_ALL_SPACES = 1;
constexpr std::uint64_t IGNORES_CYCLE = 64;

Status gone(std::string_view label) { return base::fail("The window " + std::string(label) + " no longer exists."); }

class GtkNativeWindows final : public platform::NativeWindows {
public:
    explicit GtkNativeWindows(GtkDesktop::Impl& impl) : impl_(impl) {}

    Result<platform::WindowAttributes> attributes(std::string_view label) const override {
        auto* entry = impl_.find(label);
        if (!entry) return std::unexpected(gone(label).error());
        GdkWindow* window = gtk_widget_get_window(entry->window);
        return platform::WindowAttributes{window ? std::uint64_t(GDK_WINDOW_XID(window)) : 0,
                                          entry->level,
                                          entry->behaviour,
                                          entry->movable,
                                          entry->opaque,
                                          entry->shadow,
                                          entry->ignores_mouse};
    }

    Status set_level(std::string_view label, std::int64_t level) override {
        return with(label, [&](WindowEntry& e) {
            e.level = level;
            if (e.unmanaged) impl_.restack_overlays_soon();
            else gtk_window_set_keep_above(GTK_WINDOW(e.window), level >= FLOATING_LEVEL);
        });
    }

    Status set_behaviour(std::string_view label, std::uint64_t behaviour) override {
        return with(label, [&](WindowEntry& e) {
            e.behaviour = behaviour;
            GtkWindow* window = GTK_WINDOW(e.window);
            if (behaviour & JOINS_ALL_SPACES) gtk_window_stick(window);
            else gtk_window_unstick(window);
            const bool skip = behaviour & IGNORES_CYCLE;
            gtk_window_set_skip_taskbar_hint(window, skip);
            gtk_window_set_skip_pager_hint(window, skip);
        });
    }

    Status set_movable(std::string_view label, bool movable) override {
        return with(label, [&](WindowEntry& e) {
            e.movable = movable;
            // GDK_FUNC_ALL with other bits means every function but those.
            if (GdkWindow* window = gtk_widget_get_window(e.window))
                gdk_window_set_functions(window, movable ? GDK_FUNC_ALL
                                                         : GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MOVE));
        });
    }

    Status set_opaque(std::string_view label, bool opaque) override {
        return with(label, [&](WindowEntry& e) { e.opaque = opaque; });
    }
    Status set_shadow(std::string_view label, bool shadow) override {
        return with(label, [&](WindowEntry& e) { e.shadow = shadow; });
    }

    Status set_ignores_mouse(std::string_view label, bool ignores) override {
        return with(label, [&](WindowEntry& e) {
            e.ignores_mouse = ignores;
            apply_input_region(e);
        });
    }

    Result<platform::SystemRect> frame(std::string_view label) const override {
        auto* entry = impl_.find(label);
        if (!entry) return std::unexpected(gone(label).error());
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(GTK_WINDOW(entry->window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(entry->window), &width, &height);
        return system_from_points(x, y, width, height);
    }

    Status set_frame(std::string_view label, const platform::SystemRect& frame) override {
        if (!impl_.find(label)) return gone(label);
        return impl_.self->set_window_frame(label, points_from_system(frame));
    }

    Status order_front(std::string_view label) override {
        return with(label, [](WindowEntry& e) {
            if (GdkWindow* window = gtk_widget_get_window(e.window)) gdk_window_raise(window);
        });
    }

    Status order_back(std::string_view label) override {
        return with(label, [](WindowEntry& e) {
            if (GdkWindow* window = gtk_widget_get_window(e.window)) gdk_window_lower(window);
        });
    }

    void on_moved(std::function<void(const std::string& label)> handler) override {
        impl_.moved_handler = std::move(handler);
    }

    // The window's state (window_state); the screen is the head holding the
    // window's centre.
    Result<platform::WindowPlacement> placement(std::string_view label) const override {
        auto* entry = impl_.find(label);
        if (!entry) return std::unexpected(gone(label).error());
        platform::WindowPlacement placed = window_state(*entry);
        if (auto rect = frame(label)) {
            const double cx = rect->x + rect->width / 2, cy = rect->y + rect->height / 2;
            for (const auto& screen : impl_.screens->list()) {
                const auto& f = screen.frame;
                if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) {
                    placed.screen = screen.number;
                    break;
                }
            }
        }
        return placed;
    }

private:
    template <class F>
    Status with(std::string_view label, F change) {
        auto* entry = impl_.find(label);
        if (!entry) return gone(label);
        change(*entry);
        return base::ok();
    }

    GtkDesktop::Impl& impl_;
};

}  // namespace

namespace {

// Workspace numbers as last read from the server, by window (the root's
// _NET_CURRENT_DESKTOP, the others' _NET_WM_DESKTOP; none when unset). The
// server reports every change of either property: GDK selects property
// changes on its own windows, and watching selects them on the root. A
// report drops every copy and a destroyed window drops its own, so a check
// reads the server only after a change and in between costs no round trip.
struct Workspaces {
    bool watching = false;
    Atom own = None, current = None;
    std::map<::Window, std::optional<unsigned long>> read;
};

Workspaces& workspaces() {
    static Workspaces known;  // main thread only, as GDK is
    return known;
}

GdkFilterReturn on_workspace_event(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native);
    auto& known = workspaces();
    if (event->type == PropertyNotify &&
        (event->xproperty.atom == known.own || event->xproperty.atom == known.current))
        known.read.clear();
    else if (event->type == DestroyNotify)
        known.read.erase(event->xdestroywindow.window);
    return GDK_FILTER_CONTINUE;
}

Workspaces& watched_workspaces(GdkDisplay* display) {
    auto& known = workspaces();
    if (known.watching) return known;
    known.own = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_DESKTOP");
    known.current = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP");
    gdk_window_add_filter(nullptr, on_workspace_event, nullptr);
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    known.watching = true;
    return known;
}

// The 32-bit cardinal `property` of `xid`, if set.
std::optional<unsigned long> read_cardinal(Display* display, ::Window xid, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, xid, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1)
        // Xlib hands 32-bit items over as longs, sign-extended: the sticky
        // value 0xFFFFFFFF would come back as all ones.
        value = reinterpret_cast<unsigned long*>(data)[0] & 0xFFFFFFFFul;
    if (data) XFree(data);
    return value;
}

}  // namespace

// Visible: mapped by GTK (an iconified window stays so); on the active
// workspace from _NET_WM_DESKTOP against the root's _NET_CURRENT_DESKTOP
// (sticky windows are on all; without either property, as under a bare
// X server, on the active one), both as last reported by the server.
platform::WindowPlacement window_state(const WindowEntry& entry) {
    platform::WindowPlacement placed;
    placed.visible = gtk_widget_get_visible(entry.window);
    placed.minimized = entry.iconified;
    placed.key = entry.focused;
    placed.unobscured = !entry.obscured;
    GdkWindow* window = gtk_widget_get_window(entry.window);
    if (!window) return placed;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    auto& known = watched_workspaces(gdk_window_get_display(window));
    auto desktop_of = [&](::Window xid, Atom property) {
        auto found = known.read.find(xid);
        if (found == known.read.end()) found = known.read.emplace(xid, read_cardinal(display, xid, property)).first;
        return found->second;
    };
    // The root is asked only when the window names a single workspace.
    auto own = desktop_of(GDK_WINDOW_XID(window), known.own);
    if (!own || *own == 0xFFFFFFFFul) return placed;
    if (auto current = desktop_of(DefaultRootWindow(display), known.current)) placed.on_active_space = *own == *current;
    return placed;
}

std::unique_ptr<platform::NativeWindows> make_native_windows(GtkDesktop::Impl& impl) {
    return std::make_unique<GtkNativeWindows>(impl);
}

}  // namespace wynd::gtk
