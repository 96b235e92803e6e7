#pragma once
// Minisign public keys: reading the 42-byte key out of a public-key file.
//
// A public-key file has a comment line ("untrusted comment: ...") and a key
// line: Base64 of the signature-algorithm tag "Ed", the 8-byte key id and the
// 32-byte Ed25519 public key. The key line is what counts; the comment's
// length and wording vary between tools (minisign writes 55 characters,
// other writers 56), so nothing depends on it.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace wynd::signing {

struct MinisignPublicKey {
    std::array<std::uint8_t, 2> algorithm{};  // "Ed"
    std::array<std::uint8_t, 8> key_id{};     // as stored (little-endian)
    std::array<std::uint8_t, 32> key{};       // Ed25519 public key

    // The 42 bytes as they appear in the key line.
    std::array<std::uint8_t, 42> bytes() const;
    // The key id in 16 upper-case hexadecimal digits, most significant first
    // (minisign prints the same number without leading zeros).
    std::string key_id_hex() const;

    friend bool operator==(const MinisignPublicKey&, const MinisignPublicKey&) = default;
};

// Reads a public-key file's text: the key line is the first line that is
// neither blank nor an "untrusted comment:" line. Line ends may be LF or
// CR LF; the key line's Base64 may carry '=' padding or not.
Result<MinisignPublicKey> decode_public_key_file(std::string_view text);

// Reads the form the updater settings carry: Base64 (standard alphabet) of a
// whole public-key file, with or without trailing '=' padding.
Result<MinisignPublicKey> decode_public_key(std::string_view base64_of_file);

}  // namespace wynd::signing
