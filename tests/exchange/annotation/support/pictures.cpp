#include "exchange/annotation/support/pictures.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <zlib.h>

namespace wynd::testing {

annotate::Image filled(std::uint32_t width, std::uint32_t height, std::uint32_t rgba) {
    annotate::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = std::uint8_t(rgba >> 24);
        image.pixels[i + 1] = std::uint8_t(rgba >> 16);
        image.pixels[i + 2] = std::uint8_t(rgba >> 8);
        image.pixels[i + 3] = std::uint8_t(rgba);
    }
    return image;
}

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                 const std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> png_of(const annotate::Image& image) {
    return png_of(image.width, image.height, PNG_FORMAT_RGBA, image.pixels);
}

std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto put32 = [&out](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
    };
    put32(13);
    const std::size_t type_at = out.size();
    for (char c : std::string("IHDR")) out.push_back(std::uint8_t(c));
    put32(width);
    put32(height);
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    put32(std::uint32_t(crc32(0, out.data() + type_at, 17)));
    // An empty image data chunk and the end.
    put32(0);
    const std::size_t idat_at = out.size();
    for (char c : std::string("IDAT")) out.push_back(std::uint8_t(c));
    put32(std::uint32_t(crc32(0, out.data() + idat_at, 4)));
    put32(0);
    const std::size_t end_at = out.size();
    for (char c : std::string("IEND")) out.push_back(std::uint8_t(c));
    put32(std::uint32_t(crc32(0, out.data() + end_at, 4)));
    return out;
}

std::vector<std::uint8_t> jpeg_bytes() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
            0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
}

std::optional<ReadBack> read_png_file(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    ReadBack back;
    // The stored colour type from the file's header byte.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char head[26];
        if (std::fread(head, 1, sizeof head, file) == sizeof head) back.colour_type = head[25];
        std::fclose(file);
    }
    image.format = PNG_FORMAT_RGBA;
    back.image.width = image.width;
    back.image.height = image.height;
    back.image.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, back.image.pixels.data(), 0, nullptr)) return std::nullopt;
    return back;
}

}  // namespace wynd::testing
