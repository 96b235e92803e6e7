// Feeds arbitrary bytes to the minisign signature reader and verifier, as the
// signature text of a fixed message under a fixed public key (the corpus's
// files are real signatures of that message by that key). Nothing may crash;
// a signature that verifies must have been read with all four of its parts,
// and a trusted comment never holds a line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "updates/signing/minisign_signature.hpp"
#include "updates/signing/minisign_key.hpp"

namespace {

constexpr std::string_view PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTkwMjE4MjY1RkZCMDg3RQpSV1IrQ1B0ZkpoZ0NxZDBsNktGdEVoY1ZD"
    "a1E4dEQzcUF2MXhaVFBQaVRPU1h4ODR5OW9ZN0lacgo=";
constexpr std::string_view MESSAGE = "archive bytes\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wynd::signing;
    static const MinisignPublicKey key = decode_public_key(PUBLIC_KEY).value();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(MESSAGE.data()), MESSAGE.size());

    const auto decoded = decode_signature(text);
    if (decoded && decoded->trusted_comment.find('\n') != std::string::npos) std::abort();
    const auto verified = verify(message, text, key);
    if (verified && !decoded) std::abort();
    const auto release = verify_release(message, text, PUBLIC_KEY, "1.2.3");
    if (release && !verified) std::abort();
    if (!release && !release.error().is_signature_error()) std::abort();  // the key is valid
    return 0;
}
