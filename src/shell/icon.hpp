#pragma once
// A picture of the application for the desktop to show: the icon of its
// windows (task bars, window switchers, title bars), of its Dock tile and of
// its About window.

#include <cstdint>
#include <span>

namespace wynd::shell {

// `width` x `height` pixels of 8-bit RGBA with straight alpha, rows top to
// bottom without padding. The pixels are lent, not copied: they live in the
// executable's read-only data and outlast the application.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;

    bool empty() const { return rgba.empty(); }
    // The pixels fill the size exactly.
    bool whole() const { return rgba.size() == std::size_t(width) * height * 4; }
};

}  // namespace wynd::shell
