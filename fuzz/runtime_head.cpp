// Fuzzes what the runtime's port answers over HTTP: the answer's head, read
// line by line as libcurl hands it over, then the `wynd-file` answer built
// from that head and the bytes after it (its declared length checked
// against its limit, the ranges, the length the page is told).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "runtime/runtime_proxy/file_answer.hpp"
#include "runtime/runtime_proxy/head_reader.hpp"

using namespace wynd::runtime_proxy;

namespace {

constexpr std::uint64_t LIMIT = 4096;
const std::string ORIGIN = "wynd://localhost";

void check(bool condition) {
    if (!condition) std::abort();
}

void check_answer(const SchemeAnswer& answer, bool page_head, std::uint64_t received) {
    check(answer.status <= 999);
    if (page_head) check(answer.body.empty());
    for (const auto& [name, value] : answer.headers) {
        check(visible_ascii(value) || name == "access-control-allow-origin");
        // A body's length is what arrived; a HEAD answer passes on the
        // runtime's.
        if (name == "content-length" && !page_head) check(parse_u64(value) == received);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HeadReader head;
    std::size_t at = 0;
    bool complete = false;
    while (at < text.size() && !complete) {
        auto end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        complete = head.line(text.substr(at, end - at));
        at = end;
    }
    check(head.status <= 999);
    for (const auto& [name, value] : head.headers) {
        for (char c : name) check(!(c >= 'A' && c <= 'Z'));
        check(wynd::base::json::is_valid_utf8(value));
    }
    if (!complete) return 0;

    const RuntimeHead runtime{head.status, head.headers};
    const std::string body(text.substr(at));
    if (auto length = declared_content_length(runtime.headers, LIMIT, ORIGIN)) {
        if (*length) check(**length <= LIMIT);
    } else {
        check(length.error().status == 502);
    }
    if (auto range = header_value(runtime.headers, "content-range")) {
        if (auto parsed = parse_content_range(*range); parsed && parsed->complete()) (void)*parsed->total;
    }
    for (bool page_head : {false, true}) {
        check_answer(image_answer(page_head, runtime, body, body.size(), ORIGIN), page_head, body.size());
        for (bool page_range : {false, true})
            check_answer(ranged_answer(page_head, page_range, runtime, body, body.size(), ORIGIN), page_head,
                         body.size());
    }
    return 0;
}
