#include "base/ascii.hpp"
#include "context/idna.hpp"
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
    // Percent-decode, then the domain's ASCII form: international names by
    // IDNA, every other name in lower case.
    std::string decoded;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
            c = static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        }
        decoded.push_back(c);
    }
    std::string domain;
    if (needs_idna(decoded)) {
        auto ascii = domain_to_ascii(decoded);
        if (!ascii) return std::nullopt;
        domain = std::move(*ascii);
    } else {
        domain = std::move(decoded);
        for (char& c : domain) c = base::ascii_lower(c);
    }
    if (domain.empty()) return std::nullopt;
    for (unsigned char c : domain) {
        if (forbidden_in_domain(c)) return std::nullopt;
    }
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}


// Which characters each part of a URL percent-encodes (the URL standard's
// percent-encode sets). Bytes outside printable ASCII are always encoded.
enum class Encode { c0, fragment, query, special_query, path, userinfo };

bool must_encode(unsigned char c, Encode set) {
    if (c < 0x20 || c > 0x7e) return true;
    if (set == Encode::c0) return false;
    if (c == ' ' || c == '"' || c == '<' || c == '>') return true;
    if (set == Encode::fragment) return c == '`';
    if (c == '#') return true;
    if (set == Encode::query) return false;
    if (set == Encode::special_query) return c == '\'';
    if (c == '?' || c == '`' || c == '{' || c == '}') return true;
    if (set == Encode::path) return false;
    constexpr std::string_view userinfo = "/:;=@[\\]^|";
    return userinfo.find(static_cast<char>(c)) != std::string_view::npos;
}

void encode_into(std::string& out, std::string_view text, Encode set) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c, set)) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
}

std::string encoded(std::string_view text, Encode set) {
    std::string out;
    encode_into(out, text, set);
    return out;
}

bool is_special(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (base::ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

bool single_dot(std::string_view segment) { return segment == "." || equals_lower(segment, "%2e"); }
bool double_dot(std::string_view segment) {
    return segment == ".." || equals_lower(segment, ".%2e") || equals_lower(segment, "%2e.") ||
           equals_lower(segment, "%2e%2e");
}

// A hierarchical path after its first "/" (already dropped): segments
// encoded, "." and ".." resolved. `special` also splits at "\".
std::vector<std::string> read_path(std::string_view text, bool special) {
    std::vector<std::string> path;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] != '/' && !(special && text[i] == '\\')) continue;
        std::string_view segment = text.substr(start, i - start);
        start = i + 1;
        if (double_dot(segment)) {
            if (!path.empty()) path.pop_back();
            if (end) path.emplace_back();
        } else if (single_dot(segment)) {
            if (end) path.emplace_back();
        } else {
            path.push_back(encoded(segment, Encode::path));
        }
    }
    return path;
}

// The host of a URL without a special scheme: kept as written (no case
// change), controls and non-ASCII bytes percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
    for (char c : input) {
        if (forbidden.find(c) != std::string_view::npos) return std::nullopt;
    }
    return encoded(input, Encode::c0);
}

std::optional<std::uint16_t> parse_port(std::string_view text, bool* valid) {
    *valid = std::all_of(text.begin(), text.end(), is_digit);
    if (!*valid || text.empty()) return std::nullopt;
    std::uint32_t port = 0;
    for (char c : text) {
        port = port * 10 + (c - '0');
        if (port > 65535) {
            *valid = false;
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(port);
}

// The byte of "%XY" at `at`, or -1 when no two hexadecimal digits follow.
int unhex_pair(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size()) return -1;
    if (!is_hex(text[at + 1]) || !is_hex(text[at + 2])) return -1;
    return hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]);
}

std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && unhex_pair(text, i) >= 0) {
            out += static_cast<char>(unhex_pair(text, i));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void form_encode_into(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
            out += ch;
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::special() const { return is_special(scheme); }

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (has_credentials()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.starts_with("//")) {
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = read_url(path);
        return inner && (inner->scheme == "http" || inner->scheme == "https") ? inner->origin() : "null";
    }
    if (!default_port(scheme) || !host) return "null";
    std::string out = scheme + "://" + *host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

namespace {

// The URL; with `origin_only` its path, query and fragment are left empty
// (the grant check reads origins on every page call).
std::optional<Url> read_url_parts(std::string_view raw, bool origin_only) {
    const std::string text = clean(raw);
    std::string_view rest = text;
    if (rest.empty() || !is_alpha(rest.front())) return std::nullopt;
    std::size_t colon = 0;
    while (colon < rest.size() && (is_alpha(rest[colon]) || is_digit(rest[colon]) || rest[colon] == '+' ||
                                   rest[colon] == '-' || rest[colon] == '.')) {
        ++colon;
    }
    if (colon == rest.size() || rest[colon] != ':') return std::nullopt;
    Url url;
    for (char c : rest.substr(0, colon)) url.scheme.push_back(base::ascii_lower(c));
    rest.remove_prefix(colon + 1);
    const bool special = is_special(url.scheme);
    const bool file = url.scheme == "file";
    const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

    // Fragment, then query, cut from the end.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!origin_only) url.fragment = encoded(rest.substr(hash + 1), Encode::fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        if (!origin_only) url.query = encoded(rest.substr(question + 1), special ? Encode::special_query : Encode::query);
        rest = rest.substr(0, question);
    }

    // Authority: special schemes other than file skip any run of slashes;
    // file and the other schemes have one after exactly two.
    bool has_authority = false;
    if (special && !file) {
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        has_authority = true;
    }
    if (has_authority) {
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end])) ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        if (file) {
            auto host = authority.empty() ? std::optional<std::string>("") : parse_host(authority);
            if (!host) return std::nullopt;
            url.host = *host == "localhost" ? std::string() : std::move(*host);
        } else {
            if (auto at = authority.rfind('@'); at != std::string_view::npos) {
                std::string_view credentials = authority.substr(0, at);
                authority.remove_prefix(at + 1);
                auto split = credentials.find(':');
                url.username = encoded(credentials.substr(0, split), Encode::userinfo);
                if (split != std::string_view::npos)
                    url.password = encoded(credentials.substr(split + 1), Encode::userinfo);
            }
            std::size_t port_at = authority.size();
            bool in_brackets = false;
            for (std::size_t i = 0; i < authority.size(); ++i) {
                if (authority[i] == '[') in_brackets = true;
                else if (authority[i] == ']') in_brackets = false;
                else if (authority[i] == ':' && !in_brackets) {
                    port_at = i;
                    break;
                }
            }
            std::string_view host_text = authority.substr(0, port_at);
            if (port_at < authority.size()) {
                bool valid = false;
                url.port = parse_port(authority.substr(port_at + 1), &valid);
                if (!valid) return std::nullopt;
                if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            }
            if (special) {
                if (host_text.empty()) return std::nullopt;
                url.host = parse_host(host_text);
            } else {
                // An empty host carries neither credentials nor a port.
                if (host_text.empty() && (url.has_credentials() || port_at < authority.size())) return std::nullopt;
                url.host = parse_opaque_host(host_text);
            }
            if (!url.host) return std::nullopt;
        }
    }

    // Path: hierarchical after an authority, for special schemes and for a
    // path that starts with "/"; opaque otherwise.
    if (origin_only) return url;
    if (special || has_authority || (!rest.empty() && rest.front() == '/')) {
        std::vector<std::string> segments;
        if (!rest.empty()) {
            segments = read_path(rest.substr(is_slash(rest.front()) ? 1 : 0), special);
        } else if (special) {
            segments.emplace_back();
        }
        for (const auto& segment : segments) url.path += "/" + segment;
    } else {
        url.path = encoded(rest, Encode::c0);
    }
    return url;
}

}  // namespace

std::optional<Url> read_url(std::string_view raw) { return read_url_parts(raw, false); }

std::optional<PageUrl> read_page_url(std::string_view raw) {
    auto url = read_url_parts(raw, true);
    if (!url || !url->host || !default_port(url->scheme)) return std::nullopt;
    return PageUrl{std::move(url->scheme), std::move(*url->host), url->port};
}

std::vector<std::pair<std::string, std::string>> read_form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        pairs.emplace_back(form_decode(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    }
    return pairs;
}

std::string write_form_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        form_encode_into(out, name);
        out += '=';
        form_encode_into(out, value);
    }
    return out;
}

}  // namespace wynd::context
