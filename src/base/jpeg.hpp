#pragma once
// JPEG encoding with libjpeg-turbo, opened on first use
// (base/shared_library.hpp). The library reports every error through a
// handler that by default ends the process; here each error ends only the
// picture being encoded, which then comes back as nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wynd::base::jpeg {

// Pixels of 8-bit samples, rows packed, top row first.
struct Pixels {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 3: red, green, blue; 4: red, green, blue and an alpha sample that is
    // left out of the picture.
    int channels = 3;
};

struct Options {
    std::optional<int> quality;  // 1 to 100; none: the library's default
    std::string_view icc;        // an ICC profile to embed, when not empty
};

// The encoded JPEG, or nothing when the library is missing or refuses the
// picture (a side of more than 65,500 pixels, among others). Any thread.
std::optional<std::string> encode(const Pixels& pixels, const Options& options = {});

}  // namespace wynd::base::jpeg
