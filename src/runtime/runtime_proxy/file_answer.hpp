// Building a `wynd-file` answer from the runtime's answer: the range asked
// of the runtime, the declared length check, and the status and headers a
// page receives. Pure functions; the exchange itself is in file_scheme.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime_proxy/file_request.hpp"

namespace wynd::runtime_proxy {

// The runtime's status and headers (names in lower case, in the order sent).
struct RuntimeHead {
    std::uint16_t status = 0;
    HeaderList headers;
};

// The first value of a header, when it is visible ASCII; nothing otherwise.
std::optional<std::string> header_value(const HeaderList& headers, std::string_view name);

// Decimal digits with an optional leading `+` that fit 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// The `range` header sent to the runtime for a ranged answer.
std::string runtime_range(bool page_head, const std::optional<std::string>& page_range);

// The runtime's declared `content-length`: none, a length, or a 502 failure
// when it is above `limit`.
std::expected<std::optional<std::uint64_t>, FileFailure> declared_content_length(
    const HeaderList& headers, std::uint64_t limit, const std::string& origin);

struct ContentRange {
    std::optional<std::uint64_t> first, last, total;
    bool complete() const { return first && last && total; }
};
// Reads `bytes A-B/T`; nothing when the text is not of that shape at all.
std::optional<ContentRange> parse_content_range(std::string_view value);

// The page's answer for a whole image: status, headers and body.
SchemeAnswer image_answer(bool page_head, const RuntimeHead& runtime, std::string body,
                          std::uint64_t received, const std::string& origin);

// The page's answer for ranged media.
SchemeAnswer ranged_answer(bool page_head, bool page_sent_range, const RuntimeHead& runtime,
                           std::string body, std::uint64_t received, const std::string& origin);

}  // namespace wynd::runtime_proxy
