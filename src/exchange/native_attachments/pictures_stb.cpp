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

#include "exchange/native_attachments/pictures.hpp"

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

// stb_image 2.27 (Debian 12's) trusts a JPEG's Huffman tables: it builds a
// table from its 16 code counts without checking that they add up to at most
// 256 codes (and writes past the table's arrays when they do not), and a
// scan may use a table no segment defined (stb_image then reads memory it
// never wrote, and indexes with what it finds there). A JPEG with either is
// refused. Tables and scans are found the way stb_image finds them: at any
// marker before, between or after the scans, a table's counts and codes read
// on past its segment's declared end, bytes past the end of the data read as
// 0.
bool huffman_tables_sound(std::string_view data) {
    const auto at = [&](std::size_t i) -> unsigned { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0u; };
    bool defined[2][4] = {};  // [DC, AC][table]
    bool progressive = false;
    std::size_t i = 2;  // past the start of image
    while (i < data.size()) {
        if (at(i) != 0xFF) {
            // Entropy-coded data, or bytes between segments that stb_image
            // skips while it looks for the next marker.
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        while (at(next) == 0xFF && next < data.size()) ++next;  // fill bytes
        const unsigned marker = at(next);
        i = next + 1;
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        if (marker == 0xD9) return true;  // end of image
        const std::size_t length = (at(i) << 8) | at(i + 1);
        if (marker == 0xC4) {
            std::int64_t left = static_cast<std::int64_t>(length) - 2;
            std::size_t table = i + 2;
            while (left > 0) {
                const unsigned kind = at(table) >> 4, number = at(table) & 15;
                if (kind > 1 || number > 3) return false;
                std::size_t codes = 0;
                for (std::size_t k = 0; k < 16; ++k) codes += at(table + 1 + k);
                if (codes > 256) return false;
                defined[kind][number] = true;
                table += 17 + codes;
                left -= static_cast<std::int64_t>(17 + codes);
            }
            i = table;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xC2) progressive = marker == 0xC2;
        if (marker == 0xDA) {
            // The tables each component of the scan reads with: a baseline
            // scan reads both; a progressive DC scan its DC table on its
            // first pass only; a progressive AC scan its AC table.
            const std::size_t components = at(i + 2);
            const std::size_t spectrum = i + 3 + 2 * components;
            const bool dc_scan = at(spectrum) == 0, first_pass = (at(spectrum + 2) >> 4) == 0;
            for (std::size_t c = 0; c < components; ++c) {
                const unsigned dc = at(i + 4 + 2 * c) >> 4, ac = at(i + 4 + 2 * c) & 15;
                if (dc > 3 || ac > 3) return false;
                const bool reads_dc = !progressive || (dc_scan && first_pass);
                const bool reads_ac = !progressive || !dc_scan;
                if ((reads_dc && !defined[0][dc]) || (reads_ac && !defined[1][ac])) return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

std::optional<Rgba> decode_bmp_gif(std::string_view data, std::uint64_t ceiling) {
    if (!data.starts_with("BM") && !data.starts_with("GIF8")) return std::nullopt;
    return decode(data, ceiling);
}

std::optional<Rgba> decode_jpeg(std::string_view data, std::uint64_t ceiling) {
    if (!data.starts_with("\xFF\xD8\xFF") || !huffman_tables_sound(data)) return std::nullopt;
    return decode(data, ceiling);
}

}  // namespace wynd::native_attachments::pictures
