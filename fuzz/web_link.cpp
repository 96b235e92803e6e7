// Links come from pages: the URL reader must read any text without
// crashing, and what it writes must read back as itself (the serialization
// is a fixed point), with an origin of the special schemes that is already
// in its ASCII form.
// Input: the link's text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/page_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = wynd::context::read_url(input);
    if (!url) return 0;
    const std::string href = url->href();
    const auto again = wynd::context::read_url(href);
    if (!again || again->href() != href || again->origin() != url->origin()) __builtin_trap();
    for (unsigned char c : url->origin()) {
        if (c >= 0x80 || (c >= 'A' && c <= 'Z')) __builtin_trap();
    }
    return 0;
}
