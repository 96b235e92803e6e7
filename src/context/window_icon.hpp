#pragma once
// The default window icon of the application context: the application icon
// (icons/wynd.svg) rendered when the application is built and kept in the
// executable's read-only data (tools/embed_icon writes the pixels).

#include <cstdint>
#include <span>

#include "shell/icon.hpp"

namespace wynd::context {

inline constexpr std::uint32_t WINDOW_ICON_SIDE = 1024;

// The generated pixels: WINDOW_ICON_SIDE x WINDOW_ICON_SIDE of 8-bit RGBA,
// rows top to bottom (4,194,304 bytes).
std::span<const std::uint8_t> window_icon_pixels();

// The icon over those pixels, without copying them.
inline shell::Icon default_window_icon() {
    return {WINDOW_ICON_SIDE, WINDOW_ICON_SIDE, window_icon_pixels()};
}

}  // namespace wynd::context
