#pragma once
// An RGBA picture: 8 bits per channel, rows top to bottom, packed without
// gaps (width × height × 4 bytes).

#include <cstdint>
#include <vector>

namespace wynd::annotate {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace wynd::annotate
