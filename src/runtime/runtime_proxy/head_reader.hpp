#pragma once
// The reader of an HTTP answer's head as libcurl hands it over, one line
// at a time: the status line, header lines (folded continuations joined
// to the value before), and the empty line that ends the head. An interim
// (1xx other than 101) head is dropped for the final one that follows.

#include <cstdint>
#include <string_view>

#include "runtime/runtime_proxy/file_request.hpp"

namespace wynd::runtime_proxy {

struct HeadReader {
    // The status (its first three digits; 0 until a status line is read)
    // and the headers so far: names in lower case, values trimmed of spaces
    // and tabs at both ends with a folded line joined by one space, invalid
    // UTF-8 replaced.
    std::uint16_t status = 0;
    HeaderList headers;

    // Reads one line (its CR LF may be kept); true when it ended a final
    // head, which `status` and `headers` then hold.
    bool line(std::string_view text);
};

}  // namespace wynd::runtime_proxy
