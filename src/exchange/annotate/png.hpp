#pragma once
// PNG decoding and encoding of RGBA pictures through libpng, opened on first
// use. Decoding reads the picture's size from its header first and refuses,
// before allocating, a picture whose RGBA pixels would pass the ceiling.

#include <cstdint>
#include <optional>
#include <span>

#include "exchange/annotate/image.hpp"

namespace wynd::annotate {

// The allocation ceiling of a decoded picture.
inline constexpr std::uint64_t DECODE_CEILING = 512ull << 20;

// The picture of a PNG file in any colour type and depth, as RGBA 8-bit
// (alpha 255 where the file has none). Nothing for bytes that are not a
// whole, valid PNG (the format is never guessed) or a picture past
// `ceiling`.
std::optional<Image> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t ceiling = DECODE_CEILING);

// Writes the PNG encoding of `image` (libpng's default settings) to the open
// descriptor `fd`. False when encoding or a write fails.
bool encode_png(int fd, const Image& image);

}  // namespace wynd::annotate
