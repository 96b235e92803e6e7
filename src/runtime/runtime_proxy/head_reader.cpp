#include "runtime/runtime_proxy/head_reader.hpp"
#include "base/ascii.hpp"

#include <string>

namespace wynd::runtime_proxy {

bool HeadReader::line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.starts_with("HTTP/")) {
        // A new head: an interim (1xx) answer is followed by the final one.
        headers.clear();
        status = 0;
        auto space = text.find(' ');
        if (space != std::string_view::npos) {
            unsigned value = 0;
            std::size_t i = space + 1;
            for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++k, ++i) {
                value = value * 10 + static_cast<unsigned>(text[i] - '0');
            }
            status = static_cast<std::uint16_t>(value);
        }
        return false;
    }
    if (text.empty()) return !(status >= 100 && status < 200 && status != 101);  // interim answer
    if ((text.front() == ' ' || text.front() == '\t') && !headers.empty()) {
        // A folded continuation of the previous value.
        std::string_view more = text;
        while (!more.empty() && (more.front() == ' ' || more.front() == '\t')) more.remove_prefix(1);
        headers.back().second += " " + utf8_lossy(more);
        return false;
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string name(text.substr(0, colon));
    for (char& c : name) c = base::ascii_lower(c);
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    headers.emplace_back(std::move(name), utf8_lossy(value));
    return false;
}

}  // namespace wynd::runtime_proxy
