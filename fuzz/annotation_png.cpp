// Fuzzes an annotation as a page hands it over: its PNG is decoded (any
// colour type and depth, refused past the pixel ceiling) and laid over a
// screenshot of another size, stretched to it. Since few inputs make a
// whole PNG, the same bytes are also taken as a drawing's pixels at sizes
// the first bytes choose, so the stretching meets every ratio.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "exchange/annotate/composite.hpp"
#include "exchange/annotate/png.hpp"

using namespace wynd::annotate;

namespace {

constexpr std::uint64_t CEILING = 1ull << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

Image filled(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes) {
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0xff)};
    for (std::size_t i = 0; i < image.pixels.size() && !bytes.empty(); ++i) image.pixels[i] = bytes[i % bytes.size()];
    return image;
}

// Lays `drawing` over a screenshot of the given size, which keeps its size.
void lay_over(std::uint32_t width, std::uint32_t height, const Image& drawing, std::uint8_t shade) {
    Image screenshot{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, shade)};
    composite(screenshot, drawing);
    check(screenshot.width == width && screenshot.height == height);
    check(screenshot.pixels.size() == std::size_t(width) * height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Screenshot and drawing sizes, 1 to 64 points a side: every ratio of
    // stretching and shrinking up to 64, at sizes a run gets through fast.
    const std::uint32_t width = (data[0] & 63) + 1u, height = (data[1] & 63) + 1u;
    const std::uint32_t drawn_width = (data[2] & 63) + 1u, drawn_height = (data[3] & 63) + 1u;
    const std::span<const std::uint8_t> rest(data + 4, size - 4);

    if (auto picture = decode_png(rest, CEILING)) {
        check(std::uint64_t(picture->width) * picture->height * 4 <= CEILING);
        check(picture->pixels.size() == std::size_t(picture->width) * picture->height * 4);
        if (picture->width > 0 && picture->height > 0) {
            lay_over(width, height, *picture, 0xff);
            lay_over(picture->width, picture->height, *picture, 0x80);
        }
    }
    const Image drawing = filled(drawn_width, drawn_height, rest);
    lay_over(width, height, drawing, 0xff);
    lay_over(width, height, drawing, data[0]);
    // Drawn once more at the screenshot's own size: each pixel blended alone.
    lay_over(drawn_width, drawn_height, drawing, data[1]);
    return 0;
}
