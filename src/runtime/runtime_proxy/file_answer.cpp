#include "runtime/runtime_proxy/file_answer.hpp"

#include <algorithm>
#include <limits>

#include "runtime/runtime_proxy/image_bytes.hpp"

namespace wynd::runtime_proxy {
namespace {

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

void copy_header(HeaderList& out, const HeaderList& from, std::string_view name) {
    if (auto value = header_value(from, name)) out.emplace_back(std::string(name), *value);
}

void add_cors(HeaderList& out, const std::string& origin) {
    out.emplace_back("access-control-allow-origin", origin);
    out.emplace_back("vary", "origin");
}

// content-length of a GET answer with a body: the runtime's value when it
// matches what arrived, the received count when it does not, nothing when
// the runtime sent none.
void get_content_length(HeaderList& out, const HeaderList& from, std::uint64_t received) {
    auto value = header_value(from, "content-length");
    if (!value) return;
    auto declared = parse_u64(*value);
    if (declared && *declared == received) {
        out.emplace_back("content-length", *value);
    } else {
        out.emplace_back("content-length", std::to_string(received));
    }
}

bool no_body_status(std::uint16_t status) { return status == 304 || status == 204; }

}  // namespace

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            if (!visible_ascii(value)) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string runtime_range(bool page_head, const std::optional<std::string>& page_range) {
    static const std::string fallback = "bytes=0-" + std::to_string(RANGE_WINDOW - 1);
    if (page_head) return "bytes=0-0";
    if (!page_range) return fallback;
    std::string_view text = trim(*page_range);
    if (text.size() < 6 || !text.starts_with("bytes=")) return fallback;
    std::string_view rest = text.substr(6);
    if (rest.find(',') != std::string_view::npos) return fallback;
    auto dash = rest.find('-');
    if (dash == std::string_view::npos) return fallback;
    std::string_view a_text = rest.substr(0, dash);
    std::string_view b_text = rest.substr(dash + 1);
    auto a = parse_u64(a_text);
    auto b = parse_u64(b_text);
    if (a) {
        std::uint64_t end = *a > std::numeric_limits<std::uint64_t>::max() - (RANGE_WINDOW - 1)
                                ? std::numeric_limits<std::uint64_t>::max()
                                : *a + (RANGE_WINDOW - 1);
        if (b && *b < end) end = *b;
        return "bytes=" + std::to_string(*a) + "-" + std::to_string(end);
    }
    if (a_text.empty() && b) return "bytes=-" + std::to_string(std::min<std::uint64_t>(*b, RANGE_WINDOW));
    return fallback;
}

std::expected<std::optional<std::uint64_t>, FileFailure> declared_content_length(
    const HeaderList& headers, std::uint64_t limit, const std::string& origin) {
    auto value = header_value(headers, "content-length");
    if (!value) return std::optional<std::uint64_t>{};
    auto length = parse_u64(*value);
    if (!length) return std::optional<std::uint64_t>{};
    if (*length > limit) return std::unexpected(FileFailure{502, origin});
    return length;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    std::string_view text = trim(value);
    if (text.size() < 6 || !text.starts_with("bytes ")) return std::nullopt;
    std::string_view rest = text.substr(6);
    ContentRange range;
    auto slash = rest.find('/');
    std::string_view span = rest.substr(0, slash);
    if (slash != std::string_view::npos) range.total = parse_u64(rest.substr(slash + 1));
    auto dash = span.find('-');
    if (dash != std::string_view::npos) {
        range.first = parse_u64(span.substr(0, dash));
        range.last = parse_u64(span.substr(dash + 1));
    }
    return range;
}

SchemeAnswer image_answer(bool page_head, const RuntimeHead& runtime, std::string body,
                          std::uint64_t received, const std::string& origin) {
    SchemeAnswer answer;
    answer.status = runtime.status;
    copy_header(answer.headers, runtime.headers, "cache-control");
    if (!no_body_status(runtime.status)) {
        if (page_head) {
            copy_header(answer.headers, runtime.headers, "content-length");
        } else {
            get_content_length(answer.headers, runtime.headers, received);
        }
    }
    copy_header(answer.headers, runtime.headers, "content-type");
    copy_header(answer.headers, runtime.headers, "etag");
    add_cors(answer.headers, origin);
    answer.body = page_head ? std::string() : std::move(body);
    return answer;
}

SchemeAnswer ranged_answer(bool page_head, bool page_sent_range, const RuntimeHead& runtime,
                           std::string body, std::uint64_t received, const std::string& origin) {
    const std::uint16_t s = runtime.status;
    std::optional<ContentRange> range;
    auto cr_value = header_value(runtime.headers, "content-range");
    if (cr_value) range = parse_content_range(*cr_value);
    const bool complete = range && range->complete();

    std::uint16_t status = s;
    bool keep_content_range = !page_head;
    if (s == 206) {
        if (page_head) {
            status = 200;
        } else if (cr_value) {
            bool whole = !page_sent_range && complete && *range->first == 0 &&
                         *range->last != std::numeric_limits<std::uint64_t>::max() &&
                         *range->last + 1 == *range->total;
            if (whole) {
                status = 200;
                keep_content_range = false;
            }
        }
    }

    SchemeAnswer answer;
    answer.status = status;
    copy_header(answer.headers, runtime.headers, "accept-ranges");
    copy_header(answer.headers, runtime.headers, "cache-control");
    if (page_head) {
        if (s == 206) {
            if (complete) answer.headers.emplace_back("content-length", std::to_string(*range->total));
        } else if (!no_body_status(s)) {
            copy_header(answer.headers, runtime.headers, "content-length");
        }
    } else if (!no_body_status(s)) {
        get_content_length(answer.headers, runtime.headers, received);
    }
    if (keep_content_range) copy_header(answer.headers, runtime.headers, "content-range");
    copy_header(answer.headers, runtime.headers, "content-type");
    copy_header(answer.headers, runtime.headers, "x-content-type-options");
    add_cors(answer.headers, origin);
    answer.body = page_head ? std::string() : std::move(body);
    return answer;
}

}  // namespace wynd::runtime_proxy
