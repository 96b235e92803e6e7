#pragma once
// One screenshot of a whole display for the annotation capture, without the
// application's own windows except its main window `window`, at the
// display's pixel scale, as an opaque RGBA picture.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include "exchange/annotate/image.hpp"
#include "observation/capture_error/failure.hpp"
#include "overlay/islands/geometry.hpp"
#include "platform/screen_capture.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::annotation::screenshot {

using Outcome = std::expected<annotate::Image, capture_error::Failure>;

// How long a capture may take in all (content and picture), on the
// executor's clock.
inline constexpr auto CAPTURE_LIMIT = std::chrono::seconds(10);

// The display whose rectangle (top-left points) is within less than one
// point of `bounds` on x, y, width and height, left without this process's
// windows except the window numbered `keep` (none: every window of this
// process left out). Blocks the calling thread for at most CAPTURE_LIMIT;
// never on the main thread. A result that comes later is dropped.
Outcome capture(const shell::AppHandle& app, const islands::geometry::Bounds& bounds,
                std::optional<std::uint32_t> keep);

// The pixel size asked for a display of `points` at `scale`: rounded to the
// nearest whole number, halves away from zero; negative or not a number
// gives 0.
std::uint64_t pixel_length(double points, double scale);

// The captured picture as opaque RGBA: 32-bit little-endian BGRA pixels of 8
// bits per component, rows read at their stride.
Outcome pixels(const platform::CapturedImage& image);

}  // namespace wynd::annotation::screenshot
