// Files dragged over a window and dropped on it. The handlers run before the
// web view's own (GTK's drag signals run the class handler last), so a drag
// that carries a URI list becomes the shell's DragDrop events and never
// reaches the page.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

using Phase = WindowEntry::DragPhase;

struct Context {
    GtkDesktop::Impl* impl;
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_uris(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
    return false;
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

void report(GtkDesktop::Impl* impl, const std::string& label, shell::DragDrop::Kind kind,
            std::vector<std::string> paths, shell::Point position) {
    if (impl->host) impl->host->on_window_event({label, shell::DragDrop{kind, std::move(paths), position}});
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || !carries_uris(context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-motion");
    if (entry->leave_source) {
        // GTK left and came back within one turn: the drag goes on.
        g_source_remove(entry->leave_source);
        entry->leave_source = 0;
    }
    entry->drag_position = {double(x), double(y)};
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (entry->drag == Phase::none) {
        // Enter reports the paths, which arrive with the drag's data.
        entry->drag = Phase::entering;
        gtk_drag_get_data(widget, context, uri_list(), time);
    } else if (entry->drag == Phase::over) {
        report(impl, entry->label, shell::DragDrop::Kind::over, {}, entry->drag_position);
    }
    return TRUE;
}

gboolean send_leave(gpointer data) {
    auto* context = static_cast<Context*>(data);
    auto* impl = context->impl;
    // Find the window whose leave this was.
    for (auto& label : std::vector<std::string>(impl->window_order)) {
        auto* entry = impl->find(label);
        if (!entry || entry->leave_source != g_source_get_id(g_main_current_source())) continue;
        entry->leave_source = 0;
        if (entry->drag == Phase::dropping) break;
        // A drag that left before its list arrived was never entered: no leave.
        bool entered = entry->drag == Phase::over;
        entry->drag = Phase::none;
        if (entered) report(impl, label, shell::DragDrop::Kind::leave, {}, entry->drag_position);
        break;
    }
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || entry->drag == Phase::none || !carries_uris(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop too: wait one turn to see which.
    if (!entry->leave_source)
        entry->leave_source = g_idle_add_full(G_PRIORITY_DEFAULT, send_leave, new Context{impl},
                                              [](gpointer context) { delete static_cast<Context*>(context); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || !carries_uris(context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-drop");
    entry->drag = Phase::dropping;
    entry->drag_position = {double(x), double(y)};
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || (entry->drag != Phase::entering && entry->drag != Phase::dropping)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::string label = entry->label;
    auto paths = paths_of(selection);
    shell::Point position = entry->drag_position;
    if (entry->drag == Phase::entering) {
        entry->drag = Phase::over;
        report(impl, label, shell::DragDrop::Kind::enter, std::move(paths), position);
        return;
    }
    entry->drag = Phase::none;
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    report(impl, label, shell::DragDrop::Kind::drop, std::move(paths), position);
}

}  // namespace

void GtkDesktop::Impl::connect_drops(WindowEntry& entry) {
    auto connect = [&](const char* signal, GCallback callback) {
        entry.handlers.push_back(g_signal_connect(entry.webview, signal, callback, this));
    };
    connect("drag-motion", G_CALLBACK(on_motion));
    connect("drag-leave", G_CALLBACK(on_leave));
    connect("drag-drop", G_CALLBACK(on_drop));
    connect("drag-data-received", G_CALLBACK(on_data));
}

}  // namespace wynd::gtk
