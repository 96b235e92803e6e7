// The GTK desktop's drags: a file drag is a GTK drag of the file's
// `file://` URI (`text/uri-list`) from the window's toplevel widget, with
// the file's themed icon at 48 by 48 as its picture, hot spot in the middle.
// The session ends at GTK's drag-end, or when the window goes away first.
//
// A drag of items offers the items flattened as the clipboard flattens them
// (pasteboard.cpp), copy only, from the window's toplevel widget with button
// 1 and the current event when it is a press or motion on that window (else
// none: a drag starts without one while the button is held). Its icon is the
// preview at the drawn size, hot spot where the pointer is on it. GTK calls
// drag-end for a drop, Escape and no target alike (and
// gdk_drag_drop_succeeded is true for all three); drag-failed comes first for
// the last two. So a drag is taken when it ends without drag-failed and with
// copy selected. A text promise is offered through XDS (XdndDirectSave0):
// the promised name on the source window's property, the file written where
// the destination's file: URI then points, and "S", or "E" when it could not
// be written.

#include <cmath>

#include "backends/gtk/drag.hpp"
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

constexpr const char* XDS_TARGET = "XdndDirectSave0";
constexpr guint XDS_INFO = 1u << 29;
constexpr guint TEXT_INFO = 1u << 30;
// Decoding stops above this many bytes of pixels (width × height × 4).
constexpr std::uint64_t PIXEL_CEILING = 512ull << 20;

struct ItemDragSession {
    GtkWidget* source = nullptr;
    SelectionOffer offer;
    std::optional<platform::DragPromise> promise;
    std::function<void(bool)> ended;
    bool failed = false;
    gulong data_handler = 0, failed_handler = 0, end_handler = 0, destroy_handler = 0;
};

void finish_items(ItemDragSession* drag, bool taken) {
    for (gulong handler : {drag->data_handler, drag->failed_handler, drag->end_handler, drag->destroy_handler})
        if (handler) g_signal_handler_disconnect(drag->source, handler);
    auto ended = std::move(drag->ended);
    delete drag;
    if (ended) ended(taken);
}

// The file the XDS destination put on the source window's property.
std::optional<std::string> xds_path(GdkDragContext* context) {
    GdkWindow* window = gdk_drag_context_get_source_window(context);
    if (!window) return std::nullopt;
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(window, gdk_atom_intern(XDS_TARGET, FALSE), GDK_NONE, 0, 4096, FALSE, &type, &format,
                          &length, &data) ||
        !data)
        return std::nullopt;
    std::string uri(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    g_free(data);
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    std::string out(path);
    g_free(path);
    return out;
}

void give_items(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint info, guint, gpointer user) {
    auto* drag = static_cast<ItemDragSession*>(user);
    if (info == XDS_INFO) {
        bool written = false;
        if (drag->promise && drag->promise->write) {
            if (auto path = xds_path(context)) written = drag->promise->write(*path);
        }
        const char* answer = written ? "S" : "E";
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(answer), 1);
        return;
    }
    if (info == TEXT_INFO) {
        if (drag->offer.text) gtk_selection_data_set_text(data, drag->offer.text->data(), gint(drag->offer.text->size()));
        return;
    }
    if (info >= drag->offer.targets.size()) return;
    const auto& [target, bytes] = drag->offer.targets[info];
    gtk_selection_data_set(data, gdk_atom_intern(target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
}

gboolean items_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
    static_cast<ItemDragSession*>(user)->failed = true;
    return FALSE;
}

void items_ended(GtkWidget*, GdkDragContext* context, gpointer user) {
    auto* drag = static_cast<ItemDragSession*>(user);
    finish_items(drag, !drag->failed && gdk_drag_context_get_selected_action(context) == GDK_ACTION_COPY);
}

void items_source_destroyed(GtkWidget*, gpointer user) { finish_items(static_cast<ItemDragSession*>(user), false); }

GdkPixbuf* icon_at(const std::string& path, int width, int height) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (!info) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (GIcon* icon = g_file_info_get_icon(info)) {
        if (GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon,
                                                                std::max(width, height), GTK_ICON_LOOKUP_FORCE_SIZE)) {
            if (GdkPixbuf* loaded = gtk_icon_info_load_icon(found, nullptr)) {
                pixbuf = gdk_pixbuf_scale_simple(loaded, width, height, GDK_INTERP_BILINEAR);
                g_object_unref(loaded);
            }
            g_object_unref(found);
        }
    }
    g_object_unref(info);
    return pixbuf;
}

// Our picture of several documents: three sheets, each a little further.
GdkPixbuf* several_documents(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double w = width * 0.7, h = height * 0.8;
    for (int i = 0; i < 3; ++i) {
        const double x = width * 0.05 + i * width * 0.1, y = height * 0.15 - i * height * 0.05 + height * 0.0;
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    cairo_surface_destroy(surface);
    return pixbuf;
}

GdkPixbuf* preview_of(const platform::DragPreview& preview) {
    const int width = std::max(1, static_cast<int>(std::lround(preview.width)));
    const int height = std::max(1, static_cast<int>(std::lround(preview.height)));
    GdkPixbuf* pixbuf = nullptr;
    if (preview.picture) pixbuf = decode_picture(*preview.picture, width, height, false, PIXEL_CEILING).pixbuf;
    if (!pixbuf && preview.image_data)
        pixbuf = decode_picture(*preview.image_data, width, height, false, PIXEL_CEILING).pixbuf;
    if (!pixbuf && preview.icon_of) pixbuf = icon_at(*preview.icon_of, width, height);
    if (!pixbuf && !preview.icon_of) pixbuf = several_documents(width, height);
    return pixbuf;
}

// The current event, when it is a press or motion on `window`'s toplevel.
GdkEvent* drag_event(GtkWidget* window) {
    GdkEvent* event = gtk_get_current_event();
    if (!event) return nullptr;
    const bool fits = (event->type == GDK_BUTTON_PRESS || event->type == GDK_MOTION_NOTIFY) && event->any.window &&
                      gdk_window_get_toplevel(event->any.window) == gtk_widget_get_window(window);
    if (fits) return event;
    gdk_event_free(event);
    return nullptr;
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

    Result<bool> drag_items(const platform::ItemDrag& request, std::function<void(bool taken)> ended) override {
        auto* entry = impl_.find(request.label);
        if (!entry) return base::fail("The window " + request.label + " no longer exists.");
        GtkWidget* source = entry->window;
        if (!gtk_widget_get_realized(source)) return false;

        auto* drag = new ItemDragSession;
        drag->source = source;
        std::vector<platform::PasteboardItem> boards;
        for (const auto& item : request.items) {
            if (const auto* board = std::get_if<platform::PasteboardItem>(&item)) {
                boards.push_back(*board);
            } else {
                const auto& promise = std::get<platform::DragPromise>(item);
                // The promise's text and HTML count as an item with them.
                platform::PasteboardItem stand_in;
                stand_in.entries.emplace_back(std::string(platform::pasteboard_type::TEXT), promise.text);
                if (promise.html) stand_in.entries.emplace_back(std::string(platform::pasteboard_type::HTML), *promise.html);
                boards.push_back(std::move(stand_in));
                if (!drag->promise) drag->promise = promise;
            }
        }
        drag->offer = flatten_items(boards);
        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        if (drag->promise) gtk_target_list_add(targets, gdk_atom_intern(XDS_TARGET, FALSE), 0, XDS_INFO);
        for (std::size_t i = 0; i < drag->offer.targets.size(); ++i)
            gtk_target_list_add(targets, gdk_atom_intern(drag->offer.targets[i].first.c_str(), FALSE), 0, guint(i));
        if (drag->offer.text) gtk_target_list_add_text_targets(targets, TEXT_INFO);

        GdkEvent* event = drag_event(source);
        GdkDragContext* context =
            gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, event, -1, -1);
        if (event) gdk_event_free(event);
        gtk_target_list_unref(targets);
        if (!context) {
            delete drag;
            return false;
        }
        drag->ended = std::move(ended);
        if (drag->promise) {
            if (GdkWindow* window = gdk_drag_context_get_source_window(context)) {
                gdk_property_change(window, gdk_atom_intern(XDS_TARGET, FALSE), gdk_atom_intern("text/plain", FALSE), 8,
                                    GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(drag->promise->name.data()),
                                    gint(drag->promise->name.size()));
            }
        }
        drag->data_handler = g_signal_connect(source, "drag-data-get", G_CALLBACK(give_items), drag);
        drag->failed_handler = g_signal_connect(source, "drag-failed", G_CALLBACK(items_failed), drag);
        drag->end_handler = g_signal_connect(source, "drag-end", G_CALLBACK(items_ended), drag);
        drag->destroy_handler = g_signal_connect(source, "destroy", G_CALLBACK(items_source_destroyed), drag);
        if (GdkPixbuf* icon = preview_of(request.preview)) {
            gtk_drag_set_icon_pixbuf(context, icon, static_cast<int>(std::lround(request.preview.hot_x)),
                                     static_cast<int>(std::lround(request.preview.hot_y)));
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
