#include "base/ascii.hpp"
#include "context/page_url.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace wynd::context {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : base::ascii_lower(c) - 'a' + 10; }

// Code points a domain may not contain (the URL standard's forbidden domain
// code points, ASCII part).
bool forbidden_in_domain(unsigned char c) {
    if (c <= 0x20 || c == 0x7f) return true;
    constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
    return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Drops leading and trailing C0 controls and spaces, and every tab, LF and CR.
std::string clean(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// One part of an IPv4 address: decimal, 0x-hexadecimal or 0-octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        else if (radix == 10 && is_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        value = value * radix + digit;
        if (value > 0xffffffffull * 256) value = 0xffffffffull * 256;  // saturate: already too large
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Whether the host's last label is a number, which makes the host an IPv4
// address (or an invalid one).
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::all_of(last.begin() + 2, last.end(), is_hex);
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 255),
                  unsigned((address >> 8) & 255), unsigned(address & 255));
    return std::string(text);
}

// The URL standard's IPv6 parser followed by its serializer.
std::optional<std::string> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
    if (at(i) == ':') {
        if (at(i + 1) != ':') return std::nullopt;
        i += 2;
        compress = ++piece;
    }
    while (i < input.size()) {
        if (piece == 8) return std::nullopt;
        if (at(i) == ':') {
            if (compress) return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && i < input.size() && is_hex(at(i))) {
            value = value * 16 + hex_value(at(i));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            if (length == 0) return std::nullopt;
            i -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (i < input.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(i) == '.' && numbers_seen < 4) ++i;
                    else return std::nullopt;
                }
                if (!is_digit(at(i))) return std::nullopt;
                while (is_digit(at(i))) {
                    int number = at(i) - '0';
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return std::nullopt;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++i;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(i) == ':') {
            ++i;
            if (i >= input.size()) return std::nullopt;
        } else if (i < input.size()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // Serialize: the first longest run of two or more zero pieces becomes "::".
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t start = 0; start < 8;) {
        if (address[start] != 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < 8 && address[end] == 0) ++end;
        if (end - start > best_length) {
            best_start = start;
            best_length = end - start;
        }
        start = end;
    }
    std::string out = "[";
    char hex[8];
    for (std::size_t k = 0; k < 8; ++k) {
        if (k == best_start) {
            out += k == 0 ? "::" : ":";
            k += best_length - 1;
            continue;
        }
        std::snprintf(hex, sizeof hex, "%x", address[k]);
        out += hex;
        if (k != 7) out += ':';
    }
    out += ']';
    return out;
}

std::optional<std::string> parse_host(std::string_view input) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Percent-decode, then keep only ASCII hosts (lower-cased).
    std::string domain;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
            c = static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        }
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        domain.push_back(base::ascii_lower(c));
    }
    if (domain.empty()) return std::nullopt;
    for (unsigned char c : domain) {
        if (forbidden_in_domain(c)) return std::nullopt;
    }
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::optional<PageUrl> read_page_url(std::string_view raw) {
    const std::string url = clean(raw);
    std::string_view rest = url;
    // Scheme.
    if (rest.empty() || !is_alpha(rest.front())) return std::nullopt;
    std::size_t colon = 0;
    while (colon < rest.size() && (is_alpha(rest[colon]) || is_digit(rest[colon]) || rest[colon] == '+' ||
                                   rest[colon] == '-' || rest[colon] == '.')) {
        ++colon;
    }
    if (colon == rest.size() || rest[colon] != ':') return std::nullopt;
    PageUrl page;
    for (char c : rest.substr(0, colon)) page.scheme.push_back(base::ascii_lower(c));
    const auto scheme_default = default_port(page.scheme);
    if (!scheme_default) return std::nullopt;
    rest.remove_prefix(colon + 1);
    // Special URLs ignore any run of slashes and backslashes before the authority.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Host and port: a colon outside brackets starts the port.
    std::size_t split = authority.size();
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        else if (authority[i] == ']') in_brackets = false;
        else if (authority[i] == ':' && !in_brackets) {
            split = i;
            break;
        }
    }
    std::string_view host_text = authority.substr(0, split);
    if (host_text.empty()) return std::nullopt;
    if (split < authority.size()) {
        std::string_view port_text = authority.substr(split + 1);
        if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::nullopt;
        if (!port_text.empty()) {
            std::uint32_t port = 0;
            for (char c : port_text) {
                port = port * 10 + (c - '0');
                if (port > 65535) return std::nullopt;
            }
            if (port != *scheme_default) page.port = static_cast<std::uint16_t>(port);
        }
    }
    auto host = parse_host(host_text);
    if (!host) return std::nullopt;
    page.host = std::move(*host);
    return page;
}

}  // namespace wynd::context
