#pragma once
// The quick check of a PNG picture handed in by a page or the runtime: its
// size in bytes, its signature, its first chunk and its pixel size, read
// from the header alone (the picture is not decoded).

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace wynd::dock {

inline constexpr std::size_t PNG_MAX_BYTES = 1048576;
inline constexpr std::uint32_t PNG_MIN_SIDE = 16;
inline constexpr std::uint32_t PNG_MAX_SIDE = 1024;

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture's width and height, or the failure naming `subject`:
// "{subject} must be a PNG of at most 1048576 bytes." (tested first),
// "{subject} must be a PNG." (under 24 bytes, no signature, first chunk not
// IHDR), "{subject} must be between 16 and 1024 pixels on each side.".
Result<PngSize> check_png(std::span<const std::uint8_t> bytes, std::string_view subject);

}  // namespace wynd::dock
