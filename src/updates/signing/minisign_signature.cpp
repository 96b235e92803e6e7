#include "updates/signing/minisign_signature.hpp"

#include <algorithm>
#include <vector>

#include <sodium.h>

#include "base/base64.hpp"

namespace wynd::signing {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

std::unexpected<VerifyError> signature_error(std::string message) {
    return std::unexpected(VerifyError{VerifyError::Kind::signature, std::move(message)});
}

// The next line of `text` without its LF and without one CR right before it;
// false when no line is left.
bool next_line(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    const auto end = text.find('\n');
    line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return true;
}

template <std::size_t N>
bool decode_exact(std::string_view base64, std::array<std::uint8_t, N>& out) {
    auto bytes = base::base64_decode(base64);
    if (!bytes || bytes->size() != N) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

}  // namespace

std::string MinisignSignature::key_id_hex() const {
    MinisignPublicKey signer;
    signer.key_id = key_id;
    return signer.key_id_hex();
}

VerifyResult<MinisignSignature> decode_signature(std::string_view text) {
    std::string_view lines[4];
    for (auto& line : lines) {
        if (!next_line(text, line)) return signature_error("The signature is incomplete: it needs four lines.");
    }
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return signature_error("The signature's first line does not start with \"untrusted comment: \".");
    if (!lines[2].starts_with(TRUSTED_PREFIX))
        return signature_error("The signature's third line does not start with \"trusted comment: \".");

    MinisignSignature signature;
    std::array<std::uint8_t, 74> packed{};
    if (!decode_exact(lines[1], packed)) return signature_error("The signature line is not 74 bytes of Base64.");
    std::copy_n(packed.begin(), 2, signature.algorithm.begin());
    std::copy_n(packed.begin() + 2, 8, signature.key_id.begin());
    std::copy_n(packed.begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    if (!decode_exact(lines[3], signature.global_signature))
        return signature_error("The global signature line is not 64 bytes of Base64.");
    return signature;
}

VerifyResult<std::string> verify(std::span<const std::uint8_t> message, const MinisignSignature& signature,
                                 const MinisignPublicKey& key) {
    if (sodium_init() < 0) return std::unexpected(VerifyError{VerifyError::Kind::other, "The signature library cannot start."});
    const bool legacy = signature.algorithm == std::array<std::uint8_t, 2>{'E', 'd'};
    const bool prehashed = signature.algorithm == std::array<std::uint8_t, 2>{'E', 'D'};
    if (!legacy && !prehashed) return signature_error("The signature uses an unsupported algorithm.");
    if (signature.key_id != key.key_id)
        return signature_error("The signature was made with key " + signature.key_id_hex() +
                               ", not with the verification key " + key.key_id_hex() + ".");

    bool valid = false;
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                            key.key.data()) == 0;
    } else {
        valid = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                            key.key.data()) == 0;
    }
    if (!valid) return signature_error("The signature does not match the data.");

    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return signature_error("The signature's trusted comment does not match its global signature.");
    return signature.trusted_comment;
}

VerifyResult<std::string> verify(std::span<const std::uint8_t> message, std::string_view signature_text,
                                 const MinisignPublicKey& key) {
    auto signature = decode_signature(signature_text);
    if (!signature) return std::unexpected(signature.error());
    return verify(message, *signature, key);
}

VerifyResult<void> verify_release(std::span<const std::uint8_t> bytes, std::string_view signature_text,
                                  std::string_view key_text, std::string_view version) {
    auto key = decode_public_key(key_text);
    if (!key) return std::unexpected(VerifyError{VerifyError::Kind::other, key.error()});
    auto comment = verify(bytes, signature_text, *key);
    if (!comment) return std::unexpected(comment.error());

    constexpr std::string_view FIELD = "version:";
    int found = 0;
    bool matches = false;
    std::string_view fields = *comment;
    for (;;) {
        const auto tab = fields.find('\t');
        const auto field = fields.substr(0, tab);
        if (field.starts_with(FIELD)) {
            ++found;
            matches = field.substr(FIELD.size()) == version;
        }
        if (tab == std::string_view::npos) break;
        fields.remove_prefix(tab + 1);
    }
    if (found == 0) return signature_error("The signature names no version.");
    if (found > 1) return signature_error("The signature names more than one version.");
    if (!matches)
        return signature_error("The signature was made for another version than " + std::string(version) + ".");
    return {};
}

}  // namespace wynd::signing
