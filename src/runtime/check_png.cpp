#include "runtime/check_png.hpp"

#include <array>
#include <string>

namespace wynd::dock {
namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) | (std::uint32_t(bytes[at + 2]) << 8) |
           std::uint32_t(bytes[at + 3]);
}

}  // namespace

Result<PngSize> check_png(std::span<const std::uint8_t> bytes, std::string_view subject) {
    const std::string who(subject);
    if (bytes.size() > PNG_MAX_BYTES)
        return base::fail(who + " must be a PNG of at most " + std::to_string(PNG_MAX_BYTES) + " bytes.");
    bool looks_like_png = bytes.size() >= 24 && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin()) &&
                          bytes[12] == 'I' && bytes[13] == 'H' && bytes[14] == 'D' && bytes[15] == 'R';
    if (!looks_like_png) return base::fail(who + " must be a PNG.");
    PngSize size{big_endian_at(bytes, 16), big_endian_at(bytes, 20)};
    auto fits = [](std::uint32_t side) { return side >= PNG_MIN_SIDE && side <= PNG_MAX_SIDE; };
    if (!fits(size.width) || !fits(size.height))
        return base::fail(who + " must be between " + std::to_string(PNG_MIN_SIDE) + " and " +
                          std::to_string(PNG_MAX_SIDE) + " pixels on each side.");
    return size;
}

}  // namespace wynd::dock
