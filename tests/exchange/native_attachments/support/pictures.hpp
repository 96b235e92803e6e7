#pragma once
// Small pictures for pasteboard tests: real TIFF, BMP and GIF files, headers
// that claim huge pictures, and a PNG reader to check what came out.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "common/temp_dir.hpp"

namespace wynd::testing {

// A width × height RGBA TIFF of `pixels` (4 bytes each, rows top down).
inline std::string tiff_of(std::uint32_t width, std::uint32_t height, const std::string& pixels) {
    TempDir dir("wynd-tiff");
    const auto path = (dir / "p.tif").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    for (std::uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, const_cast<char*>(pixels.data() + y * width * 4), y, 0);
    TIFFClose(tiff);
    FILE* in = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}

// A little-endian TIFF header whose one directory claims width × height RGB
// pixels in one uncompressed strip of a few bytes.
inline std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
    std::string out("II*\0\x08\0\0\0", 8);
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},  {259, 3, 1, 1},      {262, 3, 1, 1},
        {273, 4, 1, 200},   {277, 3, 1, 1},      {278, 4, 1, height}, {279, 4, 1, 16},
    };
    u16(static_cast<std::uint16_t>(std::size(entries)));
    for (const auto& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u32(e.value);
    }
    u32(0);
    out.resize(216, '\0');
    return out;
}

// A 1 × 1 24-bit BMP of one pixel (blue, green, red).
inline std::string bmp_pixel(unsigned char b, unsigned char g, unsigned char r) {
    std::string out(58, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&out[at], &v, 2); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 58);
    put32(10, 54);
    put32(14, 40);
    put32(18, 1);
    put32(22, 1);
    put16(26, 1);
    put16(28, 24);
    put32(34, 4);
    out[54] = static_cast<char>(b);
    out[55] = static_cast<char>(g);
    out[56] = static_cast<char>(r);
    return out;
}

// A 1 × 1 red GIF.
inline std::string gif_pixel() {
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                       "!\xf9\x04\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                       43);
}

// A PNG signature and header chunk claiming width × height (no pixel data).
inline std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    be32(width);
    be32(height);
    out.append("\x08\x06\0\0\0", 5);
    be32(0);  // CRC, unchecked here
    return out;
}

// The RGBA pixels of a PNG file, or nothing.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::string rgba;
};
inline std::optional<Decoded> read_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Decoded out{image.width, image.height, std::string(PNG_IMAGE_SIZE(image), '\0')};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace wynd::testing
