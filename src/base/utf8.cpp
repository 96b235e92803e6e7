#include "base/utf8.hpp"

namespace wynd::base {
namespace {

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

}  // namespace

std::int32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t start = at++;
    const unsigned char lead = byte(start);
    if (lead < 0x80) return lead;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    std::int32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return -1;
    }
    if (start + length > text.size() || !continuation(byte(start + 1), low, high)) return -1;
    for (std::size_t i = 1; i < length; ++i) {
        if (i > 1 && !continuation(byte(start + i))) return -1;
        value = (value << 6) | (byte(start + i) & 0x3F);
    }
    at = start + length;
    return value;
}

std::int32_t previous_code_point(std::string_view text, std::size_t begin, std::size_t& at) {
    const std::size_t end = at;
    std::size_t start = end - 1;
    // Back over at most three continuation bytes to the byte that leads them.
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t cursor = start;
    const std::int32_t value = next_code_point(text.substr(0, end), cursor);
    if (value < 0 || cursor != end) {
        at = end - 1;
        return -1;
    }
    at = start;
    return value;
}

bool is_white_space(std::int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // The maximal valid prefix (at least one byte) is replaced whole.
        std::size_t valid = 1;
        bool complete = length != 0;
        for (std::size_t k = 1; complete && k < length; ++k) {
            const bool in_range = i + k < bytes.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                                  byte(i + k) <= (k == 1 ? high : 0xBF);
            if (in_range) ++valid;
            else complete = false;
        }
        if (complete) out.append(bytes.substr(i, length));
        else out += "\xEF\xBF\xBD";
        i += valid;
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace wynd::base
