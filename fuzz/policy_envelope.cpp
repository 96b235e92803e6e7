// Feeds arbitrary bytes to the update-policy verification as an envelope for
// the "stable" channel under a fixed public key (the corpus's envelopes are
// real ones signed by that key). Nothing may crash, and an envelope that
// verifies, written back in its compact form, verifies again to the same
// policy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/update_policy/policy.hpp"

namespace {

constexpr std::string_view PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTkwMjE4MjY1RkZCMDg3RQpSV1IrQ1B0ZkpoZ0NxZDBsNktGdEVoY1ZD"
    "a1E4dEQzcUF2MXhaVFBQaVRPU1h4ODR5OW9ZN0lacgo=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wynd::update_policy;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto verified = verify(bytes, PUBLIC_KEY, "stable");
    if (!verified) return 0;
    const auto again = verify(verified->envelope.json(), PUBLIC_KEY, "stable");
    if (!again || !(again->policy == verified->policy) || !(again->envelope == verified->envelope)) std::abort();
    return 0;
}
