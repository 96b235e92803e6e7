// The handoff line comes from another process: any bytes must be refused or
// read into a request (or an answer) that is written back as a line reading
// the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/channel_startup/handoff_message.hpp"

using namespace wynd::channel_startup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto request = decode_request(line)) {
        if (request->urls.size() > kHandoffMaxUrls) std::abort();
        for (const auto& url : request->urls)
            if (!is_launch_url(url)) std::abort();
        auto again = decode_request(encode_request(*request));
        if (!again || *again != *request) std::abort();
    }
    const auto answer = decode_answer(line);
    const auto again = decode_answer(encode_answer(answer));
    if (again.has_value() != answer.has_value() || again.closing != answer.closing) std::abort();
    if (!answer.has_value() && again.error() != answer.error()) std::abort();
    return 0;
}
