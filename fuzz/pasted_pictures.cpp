// Fuzzes the decoders of the pictures a clipboard or a drop hands over
// (BMP, GIF, JPEG through the stb_image compiled in, TIFF through libtiff
// reading Wynd's in-memory source): a picture either decodes within the
// pixel ceiling with every pixel present, or is refused. A small decoded
// picture is encoded as PNG and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "exchange/annotate/png.hpp"
#include "exchange/native_attachments/pictures.hpp"

using namespace wynd;
using native_attachments::pictures::Rgba;

namespace {

// Far below the clipboard's own, so a run spends its time in the decoders
// rather than in filling large pictures; the size check is the same.
constexpr std::uint64_t CEILING = 4ull << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

void check_picture(const std::optional<Rgba>& picture) {
    if (!picture) return;
    check(picture->width > 0 && picture->height > 0);
    check(std::uint64_t(picture->width) * picture->height <= CEILING / 4);
    check(picture->pixels.size() == std::size_t(picture->width) * picture->height * 4);
    if (std::uint64_t(picture->width) * picture->height > 64 * 64) return;
    auto png = native_attachments::pictures::encode_png(*picture);
    check(png.has_value());
    auto back = annotate::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    check(back && back->width == picture->width && back->height == picture->height);
    check(std::string_view(reinterpret_cast<const char*>(back->pixels.data()), back->pixels.size()) == picture->pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_picture(native_attachments::pictures::decode_bmp_gif(bytes, CEILING));
    check_picture(native_attachments::pictures::decode_jpeg(bytes, CEILING));
    check_picture(native_attachments::pictures::decode_tiff(bytes, CEILING));
    return 0;
}
