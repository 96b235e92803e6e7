// Fuzz target: one runtime output line read as a Reply. Any input must give
// a reply or a refusal, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto reply = wynd::read_reply(line);
    if (reply) (void)wynd::reply_kind_name(reply->kind);
    return 0;
}
