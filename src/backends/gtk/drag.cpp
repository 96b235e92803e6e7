// The GTK desktop's drags: a file drag is a GTK drag of the file's
// `file://` URI (`text/uri-list`) from the window's toplevel widget, with
// the file's themed icon at 48 by 48 as its picture, hot spot in the middle.
// The session ends at GTK's drag-end, or when the window goes away first.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

constexpr int ICON_SIDE = 48;

// One running drag: the URI it offers, what to call at its end, and its
// signal handlers on the source widget (disconnected at the end).
struct FileDrag {
    GtkWidget* source = nullptr;
    std::string uri;
    std::function<void()> ended;
    gulong data_handler = 0;
    gulong end_handler = 0;
    gulong destroy_handler = 0;
};

void finish(FileDrag* drag) {
    g_signal_handler_disconnect(drag->source, drag->data_handler);
    g_signal_handler_disconnect(drag->source, drag->end_handler);
    g_signal_handler_disconnect(drag->source, drag->destroy_handler);
    auto ended = std::move(drag->ended);
    delete drag;
    if (ended) ended();
}

void give_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* drag = static_cast<FileDrag*>(user);
    gchar* uris[] = {drag->uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

void drag_ended(GtkWidget*, GdkDragContext*, gpointer user) { finish(static_cast<FileDrag*>(user)); }
void source_destroyed(GtkWidget*, gpointer user) { finish(static_cast<FileDrag*>(user)); }

// The file's icon from the icon theme, 48 by 48; null when it has none.
GdkPixbuf* icon_of(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (!info) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (GIcon* icon = g_file_info_get_icon(info)) {
        if (GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, ICON_SIDE,
                                                                GTK_ICON_LOOKUP_FORCE_SIZE)) {
            pixbuf = gtk_icon_info_load_icon(found, nullptr);
            g_object_unref(found);
        }
    }
    g_object_unref(info);
    return pixbuf;
}

class GtkDrag final : public platform::Drag {
public:
    explicit GtkDrag(GtkDesktop::Impl& impl) : impl_(impl) {}

    Result<bool> drag_file(std::string_view label, const std::string& path, std::function<void()> ended) override {
        auto* entry = impl_.find(label);
        if (!entry) return base::fail("The window " + std::string(label) + " no longer exists.");
        GtkWidget* source = entry->window;
        if (!gtk_widget_get_realized(source)) return false;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!uri) return false;
        auto* drag = new FileDrag{source, uri, std::move(ended)};
        g_free(uri);

        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(targets, 0);
        GdkEvent* event = gtk_get_current_event();
        GdkDragContext* context = gtk_drag_begin_with_coordinates(
            source, targets, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK), 1, event, -1, -1);
        if (event) gdk_event_free(event);
        gtk_target_list_unref(targets);
        if (!context) {
            drag->ended = nullptr;
            delete drag;
            return false;
        }
        drag->data_handler = g_signal_connect(source, "drag-data-get", G_CALLBACK(give_data), drag);
        drag->end_handler = g_signal_connect(source, "drag-end", G_CALLBACK(drag_ended), drag);
        drag->destroy_handler = g_signal_connect(source, "destroy", G_CALLBACK(source_destroyed), drag);
        if (GdkPixbuf* icon = icon_of(path)) {
            gtk_drag_set_icon_pixbuf(context, icon, ICON_SIDE / 2, ICON_SIDE / 2);
            g_object_unref(icon);
        } else {
            gtk_drag_set_icon_default(context);
        }
        return true;
    }

private:
    GtkDesktop::Impl& impl_;
};

}  // namespace

std::unique_ptr<platform::Drag> make_drag(GtkDesktop::Impl& impl) { return std::make_unique<GtkDrag>(impl); }

}  // namespace wynd::gtk
