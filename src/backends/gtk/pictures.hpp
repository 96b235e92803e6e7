#pragma once
// Pictures decoded by gdk-pixbuf (pictures.cpp), for the drags and the
// preview panel.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wynd::gtk {

// A picture decoded by gdk-pixbuf (pictures.cpp). `next` hands out the
// encoded bytes piece by piece: an empty piece at their end, nothing when
// reading fails. The picture is scaled to `width` × `height` (with
// `keep_aspect`, fitted inside them). One whose pixels would take more
// than `ceiling` bytes (4 a pixel) is given up when its size is known,
// before any pixel is decoded. Any thread.
struct DecodedPicture {
    GdkPixbuf* pixbuf = nullptr;  // owned by the caller; null when not decoded
    bool sized = false;           // a known picture format told its size
};
DecodedPicture decode_picture(const std::function<std::optional<std::string_view>()>& next, int width, int height,
                              bool keep_aspect, std::uint64_t ceiling);
DecodedPicture decode_picture(std::string_view bytes, int width, int height, bool keep_aspect,
                              std::uint64_t ceiling);

}  // namespace wynd::gtk
