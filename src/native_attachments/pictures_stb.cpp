// BMP, GIF and JPEG through stb_image (its implementation lives in this file
// only, compiled apart from the batched sources). stb_image picks its decoder
// by the bytes; each function here first checks that the bytes are of its
// own types, so a picture is only ever read by the decoder of its type.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include <climits>

#include "native_attachments/pictures.hpp"

namespace wynd::native_attachments::pictures {

namespace {

std::optional<Rgba> decode(std::string_view data, std::uint64_t ceiling) {
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) return std::nullopt;
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > ceiling / 4)
        return std::nullopt;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    Rgba picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                 std::string(reinterpret_cast<const char*>(pixels), static_cast<std::size_t>(width) * height * 4)};
    stbi_image_free(pixels);
    return picture;
}

}  // namespace

std::optional<Rgba> decode_bmp_gif(std::string_view data, std::uint64_t ceiling) {
    if (!data.starts_with("BM") && !data.starts_with("GIF8")) return std::nullopt;
    return decode(data, ceiling);
}

std::optional<Rgba> decode_jpeg(std::string_view data, std::uint64_t ceiling) {
    if (!data.starts_with("\xFF\xD8\xFF")) return std::nullopt;
    return decode(data, ceiling);
}

}  // namespace wynd::native_attachments::pictures
