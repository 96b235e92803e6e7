// Pictures decoded by gdk-pixbuf from bytes the caller reads: the loader is
// fed piece by piece, learns the picture's size from its header and is
// given up there when the picture would pass the ceiling (a size of 0 by 0
// makes the loaders stop, as gdk_pixbuf_get_file_info does), so a huge
// picture is never decoded. The caller opens and reads the file itself:
// gdk-pixbuf's own file readers would open whatever the path names, a FIFO
// included, and wait on it.

#include <algorithm>

#include "backends/gtk/pictures.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

constexpr std::size_t PIECE = 64 * 1024;

struct Sizing {
    int width = 1;
    int height = 1;
    bool keep_aspect = false;
    std::uint64_t ceiling = 0;
    bool sized = false;
    bool refused = false;
};

// The loader's size-prepared: the size to decode at, as
// gdk_pixbuf_new_from_file_at_scale chooses it, or 0 by 0 past the ceiling.
void size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer user) {
    auto* sizing = static_cast<Sizing*>(user);
    sizing->sized = true;
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) * 4 > sizing->ceiling) {
        sizing->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    int w = sizing->width, h = sizing->height;
    if (sizing->keep_aspect) {
        if (double(height) * sizing->width > double(width) * sizing->height) {
            w = int(0.5 + double(width) * sizing->height / height);
        } else {
            h = int(0.5 + double(height) * sizing->width / width);
        }
    }
    gdk_pixbuf_loader_set_size(loader, std::max(1, w), std::max(1, h));
}

}  // namespace

DecodedPicture decode_picture(const std::function<std::optional<std::string_view>()>& next, int width, int height,
                              bool keep_aspect, std::uint64_t ceiling) {
    DecodedPicture out;
    Sizing sizing{std::max(1, width), std::max(1, height), keep_aspect, ceiling};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(size_prepared), &sizing);
    bool complete = false;
    for (;;) {
        const auto piece = next();
        if (!piece) break;
        if (piece->empty()) {
            complete = true;
            break;
        }
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(piece->data()), piece->size(), nullptr) ||
            sizing.refused)
            break;
    }
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (complete && closed && !sizing.refused) {
        if (GdkPixbuf* made = gdk_pixbuf_loader_get_pixbuf(loader)) out.pixbuf = GDK_PIXBUF(g_object_ref(made));
    }
    g_signal_handlers_disconnect_by_data(loader, &sizing);
    g_object_unref(loader);
    out.sized = sizing.sized;
    return out;
}

DecodedPicture decode_picture(std::string_view bytes, int width, int height, bool keep_aspect,
                              std::uint64_t ceiling) {
    std::size_t at = 0;
    return decode_picture(
        [&]() -> std::optional<std::string_view> {
            const std::string_view piece = bytes.substr(at, PIECE);
            at += piece.size();
            return piece;
        },
        width, height, keep_aspect, ceiling);
}

}  // namespace wynd::gtk
