// Drags over a window and drops on it. The handlers run before the web
// view's own (GTK's drag signals run the class handler last), so a drag they
// take becomes the shell's DragDrop events and never reaches the page: file
// drags (text/uri-list) over any page, and over the application's own pages
// also text, HTML and picture drags. Other drags are left to the page.
//
// Enter is reported once the dragged paths have arrived (the enter's
// text/uri-list request); the target list gives the drag's types. A drop
// fetches the uri-list, text, HTML and the best picture, then finishes the
// drag and reports; a drop that comes before the enter's list is reported
// after its enter. Positions are the window's logical pixels, with the
// widget's scale factor beside them.

#include <set>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

using Phase = WindowEntry::DragPhase;
namespace types = platform::pasteboard_type;

struct Context {
    GtkDesktop::Impl* impl;
};

constexpr const char* URI_LIST = "text/uri-list";
constexpr const char* kTexts[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};
constexpr const char* HTML = "text/html";
constexpr std::pair<const char*, std::string_view> kPictures[] = {
    {"image/png", types::PNG}, {"image/jpeg", types::JPEG}, {"image/tiff", types::TIFF},
    {"image/bmp", types::BMP}, {"image/gif", types::GIF},
};

std::set<std::string> targets_of(GdkDragContext* context) {
    std::set<std::string> names;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
        names.insert(name);
        g_free(name);
    }
    return names;
}

// The targets a drop fetches, in order: files, text, HTML, the best picture.
std::vector<std::string> wanted(const std::set<std::string>& offered, bool files_only) {
    std::vector<std::string> out;
    if (offered.contains(URI_LIST)) out.emplace_back(URI_LIST);
    if (files_only) return out;
    for (const char* text : kTexts) {
        if (offered.contains(text)) {
            out.emplace_back(text);
            break;
        }
    }
    if (offered.contains(HTML)) out.emplace_back(HTML);
    for (const auto& [target, type] : kPictures) {
        if (offered.contains(target)) {
            out.emplace_back(target);
            break;
        }
    }
    return out;
}

// The pasteboard type a target becomes ("" for the uri-list).
std::string type_of(std::string_view target) {
    if (target == URI_LIST) return std::string(types::FILE_URL);
    for (const char* text : kTexts)
        if (target == text) return std::string(types::TEXT);
    if (target == HTML) return std::string(types::HTML);
    for (const auto& [name, type] : kPictures)
        if (target == name) return std::string(type);
    return {};
}

// The drag's types before any data: one item offering each type.
platform::PasteboardContents types_board(const std::set<std::string>& offered, bool files_only) {
    platform::PasteboardItem item;
    for (const auto& target : wanted(offered, files_only)) item.entries.emplace_back(type_of(target), "");
    platform::PasteboardContents board;
    if (!item.entries.empty()) board.items.push_back(std::move(item));
    return board;
}

bool takes(WindowEntry& entry, GtkDesktop::Impl* impl, GdkDragContext* context) {
    auto offered = targets_of(context);
    if (offered.contains(URI_LIST)) return true;
    if (!impl->host || !impl->host->is_own_page(entry.label)) return false;
    return !wanted(offered, false).empty();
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

void report(GtkDesktop::Impl* impl, WindowEntry& entry, shell::DragDrop::Kind kind) {
    shell::DragDrop event;
    event.kind = kind;
    event.position = entry.drag_position;
    event.scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry.webview));
    if (kind == shell::DragDrop::Kind::enter || kind == shell::DragDrop::Kind::drop) {
        event.paths = entry.drag_paths;
        event.pasteboard = entry.drag_board;
    }
    if (impl->host) impl->host->on_window_event({entry.label, std::move(event)});
}

void reset(WindowEntry& entry) {
    entry.drag = Phase::none;
    entry.drag_entered = false;
    entry.drag_paths.clear();
    entry.drag_board = {};
    entry.drag_awaiting.clear();
    entry.drag_enter_awaited = false;
}

// Asks for the first awaited target. One request at a time: the next goes
// out when the previous one's data has arrived.
void request_front(GtkWidget* widget, GdkDragContext* context, WindowEntry& entry, guint time) {
    if (entry.drag_awaiting.empty()) return;
    gtk_drag_get_data(widget, context, gdk_atom_intern(entry.drag_awaiting.front().c_str(), FALSE), time);
}

// The next request, once GTK has finished with the current answer (a
// conversion asked for from inside its own answer is dropped).
struct NextRequest {
    GtkDesktop::Impl* impl;
    std::string label;
    GdkDragContext* context;
    guint time;
};

void request_next(GtkDesktop::Impl* impl, WindowEntry& entry, GdkDragContext* context, guint time) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* next = static_cast<NextRequest*>(data);
            if (auto* entry = next->impl->find(next->label); entry && entry->drag != Phase::none)
                request_front(GTK_WIDGET(entry->webview), next->context, *entry, next->time);
            return G_SOURCE_REMOVE;
        },
        new NextRequest{impl, entry.label, GDK_DRAG_CONTEXT(g_object_ref(context)), time},
        [](gpointer data) {
            auto* next = static_cast<NextRequest*>(data);
            g_object_unref(next->context);
            delete next;
        });
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry) return FALSE;
    if (entry->drag == Phase::none && !takes(*entry, impl, context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-motion");
    if (entry->leave_source) {
        // GTK left and came back within one turn: the drag goes on.
        g_source_remove(entry->leave_source);
        entry->leave_source = 0;
    }
    entry->drag_position = {double(x), double(y)};
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (entry->drag == Phase::none) {
        auto offered = targets_of(context);
        entry->drag_files_only = !impl->host || !impl->host->is_own_page(entry->label);
        entry->drag_board = types_board(offered, entry->drag_files_only);
        if (offered.contains(URI_LIST)) {
            // Enter reports the paths, which arrive with the drag's data.
            entry->drag = Phase::entering;
            entry->drag_enter_awaited = true;
            entry->drag_awaiting.push_back(URI_LIST);
            request_front(widget, context, *entry, time);
        } else {
            entry->drag = Phase::over;
            entry->drag_entered = true;
            report(impl, *entry, shell::DragDrop::Kind::enter);
        }
    } else if (entry->drag == Phase::over) {
        report(impl, *entry, shell::DragDrop::Kind::over);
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
        bool entered = entry->drag_entered;
        reset(*entry);
        if (entered) report(impl, *entry, shell::DragDrop::Kind::leave);
        break;
    }
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || entry->drag == Phase::none) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop too: wait one turn to see which.
    if (!entry->leave_source)
        entry->leave_source = g_idle_add_full(G_PRIORITY_DEFAULT, send_leave, new Context{impl},
                                              [](gpointer context) { delete static_cast<Context*>(context); });
}

void finish_drop(GtkDesktop::Impl* impl, WindowEntry& entry, GdkDragContext* context, guint time) {
    if (!entry.drag_entered) {
        entry.drag_entered = true;
        report(impl, entry, shell::DragDrop::Kind::enter);
    }
    const bool any = !entry.drag_paths.empty() || !entry.drag_board.items.empty();
    gtk_drag_finish(context, any, FALSE, time);
    report(impl, entry, shell::DragDrop::Kind::drop);
    reset(entry);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || entry->drag == Phase::none) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-drop");
    entry->drag = Phase::dropping;
    entry->drag_position = {double(x), double(y)};
    // The drop's pasteboard is what its data requests bring.
    entry->drag_board = {};
    auto targets = wanted(targets_of(context), entry->drag_files_only);
    if (targets.empty()) {
        finish_drop(impl, *entry, context, time);
        return TRUE;
    }
    const bool in_flight = !entry->drag_awaiting.empty();  // the enter's list, not answered yet
    for (const auto& target : targets) entry->drag_awaiting.push_back(target);
    if (!in_flight) request_front(widget, context, *entry, time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    auto* entry = impl->find(WEBKIT_WEB_VIEW(widget));
    if (!entry || entry->drag == Phase::none || entry->drag_awaiting.empty()) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const std::string target = entry->drag_awaiting.front();
    entry->drag_awaiting.pop_front();
    if (entry->drag_enter_awaited) {
        // The enter's list: report the enter now, before any drop.
        entry->drag_enter_awaited = false;
        entry->drag_paths = paths_of(selection);
        entry->drag_entered = true;
        report(impl, *entry, shell::DragDrop::Kind::enter);
        if (entry->drag == Phase::entering) entry->drag = Phase::over;
        else if (entry->drag_awaiting.empty()) finish_drop(impl, *entry, context, time);
        else request_next(impl, *entry, context, time);
        return;
    }
    if (entry->drag != Phase::dropping) return;
    const gint length = gtk_selection_data_get_length(selection);
    if (length >= 0) {
        if (target == URI_LIST) {
            entry->drag_paths = paths_of(selection);
            for (const auto& path : entry->drag_paths) {
                gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
                if (uri) {
                    entry->drag_board.items.push_back(platform::PasteboardItem{{{std::string(types::FILE_URL), uri}}});
                    g_free(uri);
                }
            }
        } else {
            const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
            std::string value(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
            if (entry->drag_board.items.empty() || entry->drag_board.items.back().find(types::FILE_URL))
                entry->drag_board.items.emplace_back();
            entry->drag_board.items.back().entries.emplace_back(type_of(target), std::move(value));
        }
    }
    if (entry->drag_awaiting.empty()) finish_drop(impl, *entry, context, time);
    else request_next(impl, *entry, context, time);
}

}  // namespace

void GtkDesktop::Impl::connect_drops(WindowEntry& entry) {
    // GTK hands a drop's data only for targets in the widget's own list, and
    // the web view's list has no pictures: they are added, with an info of
    // ours that the web view's handlers never read (they only ever get
    // what a drag they take asks for).
    constexpr guint kPictureInfo = 0x57594e44;
    GtkTargetList* list = gtk_drag_dest_get_target_list(GTK_WIDGET(entry.webview));
    if (list == nullptr) {
        list = gtk_target_list_new(nullptr, 0);
        gtk_drag_dest_set_target_list(GTK_WIDGET(entry.webview), list);
        gtk_target_list_unref(list);
    }
    for (const auto& [target, type] : kPictures) {
        GdkAtom atom = gdk_atom_intern_static_string(target);
        if (!gtk_target_list_find(list, atom, nullptr)) gtk_target_list_add(list, atom, 0, kPictureInfo);
    }
    auto connect = [&](const char* signal, GCallback callback) {
        entry.handlers.push_back(g_signal_connect(entry.webview, signal, callback, this));
    };
    connect("drag-motion", G_CALLBACK(on_motion));
    connect("drag-leave", G_CALLBACK(on_leave));
    connect("drag-drop", G_CALLBACK(on_drop));
    connect("drag-data-received", G_CALLBACK(on_data));
}

}  // namespace wynd::gtk
