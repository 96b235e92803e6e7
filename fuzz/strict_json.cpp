// Feeds arbitrary bytes to the strict JSON reader and the line splitter. The
// reader must never crash, and whatever it accepts must be written back as
// text the reader accepts again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "base/line_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace wynd::base;
    if (auto value = json::parse_value(text)) {
        auto again = json::parse_value(value->dump());
        if (!again) std::abort();
    }
    (void)json::parse_record(text, {{"type", "id"}, json::Undeclared::refuse});
    LineSplitter split({.strip_cr = true, .max_line = 64});
    split.feed(text);
    while (auto line = split.next()) {
        if (!line->overlong && line->text.size() > 64) std::abort();
        (void)json::parse_line(line->text);
    }
    (void)split.finish();
    return 0;
}
