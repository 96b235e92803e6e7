#include "updates/signing/minisign_key.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sodium.h>

namespace wynd::signing {
namespace {

constexpr std::string_view COMMENT_PREFIX = "untrusted comment:";
constexpr std::string_view BAD_KEY = "The update verification key is not a valid minisign public key.";

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Decodes standard-alphabet Base64 whether or not it carries its '=' padding.
// No white space is accepted inside.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return base::fail(std::string(BAD_KEY));
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return base::fail(std::string(BAD_KEY));
    }
    out.resize(length);
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        result.push_back(trim(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

}  // namespace

std::array<std::uint8_t, 42> MinisignPublicKey::bytes() const {
    std::array<std::uint8_t, 42> out{};
    std::copy(algorithm.begin(), algorithm.end(), out.begin());
    std::copy(key_id.begin(), key_id.end(), out.begin() + 2);
    std::copy(key.begin(), key.end(), out.begin() + 10);
    return out;
}

std::string MinisignPublicKey::key_id_hex() const {
    std::string hex;
    char digits[3];
    // minisign prints the little-endian id most significant byte first.
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        std::snprintf(digits, sizeof digits, "%02X", *it);
        hex += digits;
    }
    return hex;
}

Result<MinisignPublicKey> decode_public_key_file(std::string_view text) {
    // The key line is the first line that is neither blank nor a comment.
    std::string_view key_line;
    for (std::string_view line : lines(text)) {
        if (line.empty() || line.starts_with(COMMENT_PREFIX)) continue;
        key_line = line;
        break;
    }
    if (key_line.empty()) return base::fail(std::string(BAD_KEY));
    auto raw = base64_decode(key_line);
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return base::fail(std::string(BAD_KEY));
    MinisignPublicKey key;
    std::copy_n(raw->begin(), 2, key.algorithm.begin());
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignPublicKey> decode_public_key(std::string_view base64_of_file) {
    auto file = base64_decode(trim(base64_of_file));
    if (!file) return std::unexpected(file.error());
    return decode_public_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

}  // namespace wynd::signing
