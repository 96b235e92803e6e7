#pragma once
// Reading a pasteboard into a snapshot (copied files, or else one picture,
// plus plain text and HTML), the lighter probe of a drag's pasteboard, and
// the decoding of bitmap pictures into PNG.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/native_attachments/references.hpp"
#include "platform/pasteboard.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::native_attachments {

// What a drag carries, as far as it is known before the drop.
struct DragKinds {
    std::vector<std::string> files;  // one media type per dragged file, or one for a picture
    bool text = false;               // plain text or HTML
    Json to_json() const;            // {files, text}
};

// The drag kinds of a drag entering a window: its event's paths and the
// pasteboard's offered types.
DragKinds drag_kinds(const std::vector<std::string>& paths, const platform::PasteboardContents& pasteboard);

}  // namespace wynd::native_attachments

namespace wynd::native_attachments::clipboard {

// Decoding stops above this many bytes of decoded pixels (width × height × 4).
inline constexpr std::uint64_t PIXEL_CEILING = 512ull << 20;

enum class PictureKind { none, png, jpeg, other };

struct PictureType {
    PictureKind kind = PictureKind::none;
    std::string type;  // the pasteboard type found
};

// The snapshot of a pasteboard; never fails (what cannot be read is absent).
Clipboard read_pasteboard(const platform::PasteboardContents& pasteboard);
// The general pasteboard's snapshot. Blocks: the body of a blocking job.
Result<Clipboard> pasteboard(const shell::AppHandle& app);

// The path a pasteboard item's file URL names, if it has one.
std::optional<std::string> files_of(const platform::PasteboardItem& item);
// The local path of a file URL (no host or "localhost", percent-decoded).
std::optional<std::string> file_url_path(std::string_view url);
// The best picture type a pasteboard offers.
PictureType image_type(const platform::PasteboardContents& pasteboard);
// The picture `data` of pasteboard type `type` (TIFF, BMP, GIF or JPEG) as PNG
// bytes, or nothing when it cannot be decoded or claims more pixels than the
// ceiling. The decoder is the type's own; the bytes are never sniffed.
std::optional<std::string> png_from(std::string_view data, std::string_view type);

struct DragProbe {
    std::vector<std::string> files;
    std::optional<ImageFormat> picture;
    bool text = false;
};
// The probe of a drag's pasteboard.
DragProbe drag_kinds(const platform::PasteboardContents& pasteboard);

}  // namespace wynd::native_attachments::clipboard
