#pragma once
// Small PNG fixtures made and read with libpng's simplified interface, and a
// child process for what must fail inside one (common/in_child.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/in_child.hpp"
#include "exchange/annotate/image.hpp"

namespace wynd::testing {

// An image of `width` × `height` filled with one RGBA colour.
annotate::Image filled(std::uint32_t width, std::uint32_t height, std::uint32_t rgba);

// The PNG file of raw pixels in libpng's `format` (PNG_FORMAT_RGBA,
// PNG_FORMAT_GRAY, …).
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                 const std::vector<std::uint8_t>& pixels);
std::vector<std::uint8_t> png_of(const annotate::Image& image);

// A PNG file of a few dozen bytes whose header claims `width` × `height`
// (and no pixel data).
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height);

// The start of a JPEG file.
std::vector<std::uint8_t> jpeg_bytes();

// A PNG file read back as RGBA with its colour type as stored.
struct ReadBack {
    annotate::Image image;
    int colour_type = -1;
};
std::optional<ReadBack> read_png_file(const std::string& path);

}  // namespace wynd::testing
