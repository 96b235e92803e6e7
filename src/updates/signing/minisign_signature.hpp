#pragma once
// Minisign signatures: reading a signature file's text and checking it
// against a public key, on libsodium.
//
// A signature file has four lines:
//   "untrusted comment: <text>"
//   Base64 of 74 bytes: the algorithm ("Ed": Ed25519 over the message;
//     "ED": Ed25519 over the message's BLAKE2b-512), the signer's 8-byte key
//     id and the 64-byte signature
//   "trusted comment: <text>"
//   Base64 of the 64-byte global signature over the signature bytes followed
//   by the trusted comment's text
// A CR right before a line's LF is dropped and lines after the fourth are
// ignored, as the minisign tool reads them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "updates/signing/minisign_key.hpp"

namespace wynd::signing {

// Why a verification failed. `signature` errors are about the signature (it
// cannot be read, was made by another key, does not match the data or its
// trusted comment, or names another version); `other` errors are about
// anything else (the key).
struct VerifyError {
    enum class Kind { signature, other };
    Kind kind = Kind::signature;
    std::string message;

    bool is_signature_error() const { return kind == Kind::signature; }
    friend bool operator==(const VerifyError&, const VerifyError&) = default;
};

template <class T>
using VerifyResult = std::expected<T, VerifyError>;

struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm{};  // "Ed" or "ED"
    std::array<std::uint8_t, 8> key_id{};     // as stored (little-endian)
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;              // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};

    // The signer's key id in hexadecimal, most significant byte first, always 16
    // digits (minisign leaves out leading zeros).
    std::string key_id_hex() const;
};

// Reads a signature file's text. Every failure is a signature error.
VerifyResult<MinisignSignature> decode_signature(std::string_view text);

// Checks, in this order: the algorithm, the key id, the signature over
// `message`, the global signature over the trusted comment. Returns the
// trusted comment's text on success.
VerifyResult<std::string> verify(std::span<const std::uint8_t> message, const MinisignSignature& signature,
                                 const MinisignPublicKey& key);

// `decode_signature` and then `verify`.
VerifyResult<std::string> verify(std::span<const std::uint8_t> message, std::string_view signature_text,
                                 const MinisignPublicKey& key);

// A release archive's signature, checked with the updater's verification key
// (`key_text`: Base64 of a public-key file, as the updater settings carry it;
// a key that cannot be read is the one error that is not a signature error):
// `verify`, and then the trusted comment
// (tab-separated "name:value" fields) must hold exactly one "version:" field
// whose value is `version` byte for byte. A signature made for another
// version, or that names none or several, is a signature error: without it an
// older archive, genuinely signed, could be offered under a newer version.
VerifyResult<void> verify_release(std::span<const std::uint8_t> bytes, std::string_view signature_text,
                                  std::string_view key_text, std::string_view version);

}  // namespace wynd::signing
