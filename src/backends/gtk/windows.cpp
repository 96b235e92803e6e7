// Windows and their web views: creation and the user's window events, the
// web views' signals, and the shell's window calls (the web view calls are
// in web_views.cpp).

#include "backends/gtk/impl.hpp"
#include "shell/page_api.hpp"

#include <gdk/gdkx.h>

#undef Status

namespace wynd::gtk {

namespace {

GtkDesktop::Impl* impl_of(gpointer data) { return static_cast<GtkDesktop::Impl*>(data); }

// The time of the person's last input to any of the application's windows
// (the overlay's included, which no window manager sees): a window shown or
// focused in answer to it carries it, so that a window manager that keeps
// new windows from taking focus unasked (mutter) lets this one come forward.
guint32 last_user_time() { return gdk_x11_display_get_user_time(gdk_display_get_default()); }

void carry_user_time(WindowEntry& entry) {
    GdkWindow* window = gtk_widget_get_window(entry.window);
    if (const guint32 time = last_user_time(); window && time) gdk_x11_window_set_user_time(window, time);
}

// Asks the window manager to bring `entry` forward as a pager would (source
// 2): the application brings a window forward only when asked to, often in
// answer to a click on its overlay, which no window manager sees, so a
// manager that refuses applications' requests made without its own record of
// the person's input (mutter) would leave the window behind the active one.
void request_activation(WindowEntry& entry) {
    GdkWindow* window = gtk_widget_get_window(entry.window);
    if (!window || !gdk_window_is_viewable(window)) return;
    ::Display* display = GDK_WINDOW_XDISPLAY(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(window);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = long(last_user_time());
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(widget);
    if (!entry || !impl->host) return TRUE;
    std::string label = entry->label;
    shell::CloseRequested request;
    impl->host->on_window_event({label, request});
    if (!request.is_prevented() && impl->find(label)) impl->self->close_window(label);
    // The window is never destroyed by GTK itself: closing goes through the
    // shell, which reports Destroyed.
    return TRUE;
}

void on_active(GObject* object, GParamSpec*, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(GTK_WIDGET(object));
    if (!entry) return;
    bool active = gtk_window_is_active(GTK_WINDOW(object));
    if (active == entry->focused) return;
    entry->focused = active;
    if (impl->host) impl->host->on_window_event({entry->label, shell::Focused{active}});
    impl->activity_may_change();
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(widget);
    if (!entry) return FALSE;
    shell::Frame now{double(event->x), double(event->y), double(event->width), double(event->height)};
    shell::Frame before = entry->frame;
    entry->frame = now;
    if (!impl->host) return FALSE;
    std::string label = entry->label;
    if (now.x != before.x || now.y != before.y) {
        impl->host->on_window_event({label, shell::Moved{{now.x, now.y}}});
        if (impl->moved_handler && impl->find(label)) impl->moved_handler(label);
    }
    if (impl->find(label) && (now.width != before.width || now.height != before.height))
        impl->host->on_window_event({label, shell::Resized{{now.width, now.height}}});
    return FALSE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(widget);
    if (!entry) return FALSE;
    entry->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    entry->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    bool iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    bool changed = iconified != entry->iconified;
    entry->iconified = iconified;
    if (changed) {
        impl->minimized_changed(entry->label, iconified);
        impl->pane_views->windows_changed();
    }
    return FALSE;
}

// Occlusion from X11 visibility events: fully obscured means nothing of the
// window can be seen. (Under a compositor every window reads as unobscured.)
gboolean on_visibility(GtkWidget* widget, GdkEventVisibility* event, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(widget);
    if (!entry) return FALSE;
    const bool obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    if (obscured == entry->obscured) return FALSE;
    entry->obscured = obscured;
    impl->pane_views->windows_changed();
    return FALSE;
}

// Shown or hidden: the pane views' windows may have changed what they show.
// A window focused before it was mapped is brought forward now.
gboolean on_map_changed(GtkWidget* widget, GdkEvent* event, gpointer data) {
    auto* impl = impl_of(data);
    if (auto* entry = impl->find(widget); entry && event->type == GDK_MAP && entry->activate_on_map) {
        entry->activate_on_map = false;
        request_activation(*entry);
    }
    impl->pane_views->windows_changed();
    return FALSE;
}

// Puts a window's web view on screen. Until then the window shows without
// it: WebKit draws a newly mapped web view by waiting, on this thread, for a
// frame from its web process, and a web process that is still starting
// answers only when that wait times out (half a second). Once the first load
// has begun the web process is up and the first draw is quick. A window shown
// meanwhile (a hidden one shown early, or one made visible) is mapped at
// once; its page joins it a few milliseconds later.
void reveal_webview(WindowEntry& entry) {
    if (entry.webview_revealed) return;
    entry.webview_revealed = true;
    if (entry.reveal_source) g_source_remove(entry.reveal_source);
    entry.reveal_source = 0;
    gtk_widget_show(GTK_WIDGET(entry.webview));
    // A window shown without its web view has no focus widget yet; the page
    // takes keyboard focus as it would have on showing.
    if (gtk_widget_get_visible(entry.window) && !gtk_window_get_focus(GTK_WINDOW(entry.window)))
        gtk_widget_grab_focus(GTK_WIDGET(entry.webview));
}

// A first load that never begins (no URL WebKit would load) must not keep the
// page off screen.
constexpr guint REVEAL_FALLBACK_MS = 1000;

gboolean reveal_late(gpointer data) {
    auto* impl = impl_of(data);
    const guint current = g_source_get_id(g_main_current_source());
    for (const auto& [label, entry] : impl->windows) {
        if (entry->reveal_source != current) continue;
        entry->reveal_source = 0;
        reveal_webview(*entry);
        break;
    }
    return G_SOURCE_REMOVE;
}

// WebKit sometimes takes in the first frame its web process renders after the
// web view is mapped without asking GTK to draw it: on a loaded machine a
// window shown again, or shown for the first time after loading hidden, then
// stays empty (or shows what lies behind a transparent one) until the next
// input or resize. Whatever it holds is drawn when GTK is asked again, so
// after the web view is mapped its window asks a few more times, at
// doubling intervals (a quarter of a second to four seconds): each ask
// repaints the frame WebKit already has, and the web process renders
// nothing for it.
constexpr guint FIRST_REPAINT_MS = 250;
constexpr guint LAST_REPAINT_MS = 4000;

gboolean repaint_tick(gpointer data) {
    auto* impl = impl_of(data);
    const guint current = g_source_get_id(g_main_current_source());
    for (const auto& [label, entry] : impl->windows) {
        if (entry->repaint_source != current) continue;
        entry->repaint_source = 0;
        GtkWidget* view = GTK_WIDGET(entry->webview);
        if (!gtk_widget_get_mapped(view)) break;
        gtk_widget_queue_draw(view);
        entry->repaint_interval_ms *= 2;
        if (entry->repaint_interval_ms <= LAST_REPAINT_MS)
            entry->repaint_source = g_timeout_add(entry->repaint_interval_ms, repaint_tick, impl);
        break;
    }
    return G_SOURCE_REMOVE;
}

void on_webview_mapped(GtkWidget* widget, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry) return;
    if (entry->repaint_source) g_source_remove(entry->repaint_source);
    entry->repaint_interval_ms = FIRST_REPAINT_MS;
    entry->repaint_source = g_timeout_add(FIRST_REPAINT_MS, repaint_tick, impl);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = impl_of(data);
    auto* entry = impl->find(view);
    if (entry) reveal_webview(*entry);
    if (!entry || !impl->host) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    std::string label = entry->label;
    if (event == WEBKIT_LOAD_STARTED) {
        entry->content_ended = false;
        entry->reload_waiting = false;
        // Reported once the navigation is allowed (navigation.cpp).
        impl->main_frame_started(*entry);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        impl->release_start(label);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (entry->refused_load) {
            // A refused navigation: the page that stays was never left.
            entry->refused_load = false;
            return;
        }
        const bool failed = std::exchange(entry->load_failed, false);
        impl->release_start(label);
        if (impl->find(label)) impl->host->on_page_load(label, {shell::PageLoadEvent::Phase::finished, url, failed});
    }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    if (auto* entry = impl_of(data)->find(view)) entry->content_ended = true;
}

// The engine found the web process not answering. A reload asked of it
// would wait for ever: the process is ended and the page loads in a new one.
// That one is never ended in turn: a process still starting on a loaded
// machine can be slow to answer, and ending it would start the load over
// and over.
void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* entry = impl_of(data)->find(view);
    if (!entry || !entry->reload_waiting || webkit_web_view_get_is_web_process_responsive(view)) return;
    entry->reload_waiting = false;
    webkit_web_view_terminate_web_process(view);
    webkit_web_view_reload(view);
}

// A web view whose page asked to close reports like the user's close of its
// window.
void on_webview_close(WebKitWebView* view, gpointer data) {
    auto* impl = impl_of(data);
    if (auto* entry = impl->find(view)) on_delete(entry->window, nullptr, data);
}

WebKitUserScript* top_frame_script(const std::string& source) {
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

}  // namespace

// ---- lookups ---------------------------------------------------------------

WindowEntry* GtkDesktop::Impl::find(std::string_view label) const {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
}

WindowEntry* GtkDesktop::Impl::find(WebKitWebView* view) const {
    for (const auto& [label, entry] : windows)
        if (entry->webview == view) return entry.get();
    return nullptr;
}

WindowEntry* GtkDesktop::Impl::find(GtkWidget* window) const {
    for (const auto& [label, entry] : windows)
        if (entry->window == window) return entry.get();
    return nullptr;
}

void GtkDesktop::Impl::connect_signals(WindowEntry& entry) {
    auto connect = [&](gpointer object, const char* signal, GCallback callback) {
        entry.handlers.push_back(g_signal_connect(object, signal, callback, this));
    };
    connect(entry.window, "delete-event", G_CALLBACK(on_delete));
    connect(entry.window, "notify::is-active", G_CALLBACK(on_active));
    connect(entry.window, "configure-event", G_CALLBACK(on_configure));
    connect(entry.window, "window-state-event", G_CALLBACK(on_window_state));
    gtk_widget_add_events(entry.window, GDK_VISIBILITY_NOTIFY_MASK);
    connect(entry.window, "visibility-notify-event", G_CALLBACK(on_visibility));
    connect(entry.window, "map-event", G_CALLBACK(on_map_changed));
    connect(entry.webview, "map", G_CALLBACK(on_webview_mapped));
    connect(entry.window, "unmap-event", G_CALLBACK(on_map_changed));
    connect(entry.webview, "load-changed", G_CALLBACK(on_load_changed));
    connect(entry.webview, "close", G_CALLBACK(on_webview_close));
    connect(entry.webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
    connect(entry.webview, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness));
    connect_drops(entry);
    connect_navigation(entry);
    connect_bridge(entry);
}

void GtkDesktop::Impl::remove_window(const std::string& label) {
    auto found = windows.find(label);
    if (found == windows.end()) return;
    end_sheets_of(label);
    found = windows.find(label);
    if (found == windows.end()) return;
    std::unique_ptr<WindowEntry> entry = std::move(found->second);
    windows.erase(found);
    std::erase(window_order, label);
    activity.forget(label);
    // Signals first, so that tearing the widgets down reports nothing.
    g_signal_handlers_disconnect_by_data(entry->window, this);
    g_signal_handlers_disconnect_by_data(entry->webview, this);
    if (entry->leave_source) g_source_remove(entry->leave_source);
    if (entry->reveal_source) g_source_remove(entry->reveal_source);
    if (entry->repaint_source) g_source_remove(entry->repaint_source);
    close_navigation(*entry);
    pane_views->host_removed(label);
    gtk_widget_destroy(entry->window);
    g_object_unref(entry->webview);
    g_object_unref(entry->content);
}

// ---- windows ---------------------------------------------------------------

Status GtkDesktop::create_window(const shell::WindowConfig& config) {
    if (impl_->released) return base::fail("The application has ended.");
    if (impl_->find(config.label)) return base::fail("A window labelled " + config.label + " already exists.");
    auto entry = std::make_unique<WindowEntry>();
    entry->label = config.label;

    // One user-content manager per web view: the scripts of one window never
    // reach another.
    entry->content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(entry->content, top_frame_script(std::string(transport_script())));
    for (const auto& script : config.init_scripts)
        webkit_user_content_manager_add_script(entry->content, top_frame_script(script));

    entry->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context_for(config),
                                                  "user-content-manager", entry->content, nullptr));
    g_object_ref_sink(entry->webview);
    WebKitSettings* settings = webkit_web_view_get_settings(entry->webview);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(entry->window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, int(config.frame.width), int(config.frame.height));
    if (config.position_set) gtk_window_move(window, int(config.frame.x), int(config.frame.y));
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, config.focused);
    if (config.min_size) {
        GdkGeometry hints{};
        hints.min_width = int(config.min_size->width);
        hints.min_height = int(config.min_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (config.background && !config.transparent) {
        const std::uint32_t rgb = *config.background;
        GdkRGBA colour{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
        webkit_web_view_set_background_color(entry->webview, &colour);
    }
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(entry->window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(entry->window, visual);
        gtk_widget_set_app_paintable(entry->window, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(entry->webview, &clear);
    }
    // The web view is the overlay's main child; pane views lie over it.
    // Shown once its first load has begun (reveal_webview).
    entry->overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(entry->overlay), GTK_WIDGET(entry->webview));
    gtk_widget_show(entry->overlay);
    if (config.menu_bar) {
        entry->menu_slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(entry->menu_slot), entry->overlay, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), entry->menu_slot);
        gtk_widget_show(entry->menu_slot);
    } else {
        gtk_container_add(GTK_CONTAINER(window), entry->overlay);
    }
    entry->frame = {config.position_set ? config.frame.x : 0, config.position_set ? config.frame.y : 0,
                    config.frame.width, config.frame.height};
    // Realised now so that the window has its X11 id even while hidden.
    gtk_widget_realize(entry->window);
    if (config.desktop_overlay) impl_->make_overlay_window(*entry);

    WindowEntry& made = *entry;
    impl_->windows.emplace(config.label, std::move(entry));
    impl_->window_order.push_back(config.label);
    impl_->activity.track(config.label);
    impl_->connect_signals(made);
    impl_->menus.attach(made);

    made.reveal_source = g_timeout_add(REVEAL_FALLBACK_MS, reveal_late, impl_.get());
    webkit_web_view_load_uri(made.webview, config.url.c_str());
    if (config.visible) {
        gtk_widget_show(made.window);
        if (config.focused) gtk_window_present(window);
    }
    return base::ok();
}

std::vector<std::string> GtkDesktop::window_labels() const { return impl_->window_order; }

bool GtkDesktop::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

Status GtkDesktop::close_window(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    bool had_focus = entry->focused;
    std::string name(label);
    impl_->remove_window(name);
    if (impl_->host) {
        if (had_focus) impl_->host->on_window_event({name, shell::Focused{false}});
        impl_->host->on_window_event({name, shell::Destroyed{}});
    }
    if (had_focus) impl_->activity_may_change();
    return base::ok();
}

Status GtkDesktop::show_window(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    if (!entry->unmanaged) carry_user_time(*entry);
    gtk_widget_show(entry->window);
    return base::ok();
}

Status GtkDesktop::hide_window(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    gtk_widget_hide(entry->window);
    if (entry->focused) {
        entry->focused = false;
        if (impl_->host) impl_->host->on_window_event({std::string(label), shell::Focused{false}});
        impl_->activity_may_change();
    }
    return base::ok();
}

Status GtkDesktop::focus_window(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    if (entry->unmanaged) {
        gtk_widget_show(entry->window);
        focus_overlay_window(*entry);
        return base::ok();
    }
    carry_user_time(*entry);
    const bool was_mapped = gtk_widget_get_mapped(entry->window);
    gtk_widget_show(entry->window);
    gtk_window_deiconify(GTK_WINDOW(entry->window));
    if (const guint32 time = last_user_time()) gtk_window_present_with_time(GTK_WINDOW(entry->window), time);
    else gtk_window_present(GTK_WINDOW(entry->window));
    if (was_mapped) request_activation(*entry);
    else entry->activate_on_map = true;
    return base::ok();
}

Status GtkDesktop::unminimize_window(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    gtk_window_deiconify(GTK_WINDOW(entry->window));
    return base::ok();
}

Status GtkDesktop::set_window_title(std::string_view label, std::string title) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    gtk_window_set_title(GTK_WINDOW(entry->window), title.c_str());
    return base::ok();
}

Status GtkDesktop::set_window_frame(std::string_view label, shell::Frame frame) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    gtk_window_move(GTK_WINDOW(entry->window), int(frame.x), int(frame.y));
    const int width = std::max(1, int(frame.width)), height = std::max(1, int(frame.height));
    // GTK keeps a window the user may not resize at the size it was given
    // first unless its default size moves too: an overlay would keep a
    // screen's old size after the screen shrank.
    if (!gtk_window_get_resizable(GTK_WINDOW(entry->window)))
        gtk_window_set_default_size(GTK_WINDOW(entry->window), width, height);
    gtk_window_resize(GTK_WINDOW(entry->window), width, height);
    entry->frame = frame;
    return base::ok();
}

Result<shell::Frame> GtkDesktop::window_frame(std::string_view label) const {
    auto* entry = impl_->find(label);
    if (!entry) return std::unexpected(no_window(label).error());
    if (!gtk_widget_get_visible(entry->window)) return entry->frame;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(entry->window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(entry->window), &width, &height);
    return shell::Frame{double(x), double(y), double(width), double(height)};
}

Result<bool> GtkDesktop::window_visible(std::string_view label) const {
    auto* entry = impl_->find(label);
    if (!entry) return std::unexpected(no_window(label).error());
    return bool(gtk_widget_get_visible(entry->window)) && !entry->iconified;
}

Result<bool> GtkDesktop::window_focused(std::string_view label) const {
    auto* entry = impl_->find(label);
    if (!entry) return std::unexpected(no_window(label).error());
    return entry->focused;
}

Result<bool> GtkDesktop::window_fullscreen(std::string_view label) const {
    auto* entry = impl_->find(label);
    if (!entry) return std::unexpected(no_window(label).error());
    return entry->fullscreen;
}

Status GtkDesktop::toggle_maximize(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    if (entry->maximized) gtk_window_unmaximize(GTK_WINDOW(entry->window));
    else gtk_window_maximize(GTK_WINDOW(entry->window));
    return base::ok();
}

Status GtkDesktop::start_dragging(std::string_view label) {
    auto* entry = impl_->find(label);
    if (!entry) return no_window(label);
    GdkDisplay* display = gtk_widget_get_display(entry->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return base::fail("The pointer is not available.");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(entry->window), 1, x, y, gtk_get_current_event_time());
    return base::ok();
}

// ---- application -----------------------------------------------------------

Status GtkDesktop::show_application() {
    for (auto& label : impl_->window_order) {
        auto* entry = impl_->find(label);
        if (!entry || !entry->hidden_with_application) continue;
        entry->hidden_with_application = false;
        if (entry->unmanaged) gtk_widget_show(entry->window);
        else gtk_window_deiconify(GTK_WINDOW(entry->window));
    }
    return base::ok();
}

Status GtkDesktop::hide_application() {
    // Linux has no application-wide hide: every shown window is minimised
    // (an overlay window hidden) and comes back with show_application.
    for (auto& label : impl_->window_order) {
        auto* entry = impl_->find(label);
        if (!entry || !gtk_widget_get_visible(entry->window) || entry->iconified) continue;
        entry->hidden_with_application = true;
        // No window manager minimises an overlay window: it is hidden.
        if (entry->unmanaged) gtk_widget_hide(entry->window);
        else gtk_window_iconify(GTK_WINDOW(entry->window));
    }
    return base::ok();
}

}  // namespace wynd::gtk
