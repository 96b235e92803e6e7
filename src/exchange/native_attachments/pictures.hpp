#pragma once
// Bounded decoding of the bitmap pictures a pasteboard or a picture file may
// offer (TIFF, BMP, GIF, JPEG) and PNG encoding. Each decoder reads the
// picture's dimensions first and refuses one whose pixels would exceed the
// given ceiling, so a few hundred bytes claiming a huge picture allocate
// nothing near the claim.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wynd::native_attachments::pictures {

// 8-bit RGBA pixels, rows top to bottom.
struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string pixels;  // width × height × 4 bytes
};

std::optional<Rgba> decode_tiff(std::string_view data, std::uint64_t ceiling);
std::optional<Rgba> decode_bmp_gif(std::string_view data, std::uint64_t ceiling);
std::optional<Rgba> decode_jpeg(std::string_view data, std::uint64_t ceiling);
// The PNG file of `picture`, or nothing when libpng fails.
std::optional<std::string> encode_png(const Rgba& picture);

}  // namespace wynd::native_attachments::pictures
