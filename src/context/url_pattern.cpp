#include "base/ascii.hpp"
#include "context/url_pattern.hpp"

#include <algorithm>

namespace wynd::context {
namespace {

constexpr std::string_view LABEL_GROUP = "([a-z0-9-]+)";

bool label_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    const auto invalid = [&](std::string_view why) {
        return base::fail("The URL pattern \"" + std::string(text) + "\" is not supported: " + std::string(why) + ".");
    };
    UrlPattern pattern;
    pattern.text_ = std::string(text);
    std::string_view rest = text;

    const auto scheme_end = rest.find("://");
    if (scheme_end == std::string_view::npos) return invalid("it has no scheme and host");
    for (char c : rest.substr(0, scheme_end)) pattern.scheme_.push_back(base::ascii_lower(c));
    if (!default_port(pattern.scheme_)) return invalid("the scheme must be a literal special scheme");
    rest.remove_prefix(scheme_end + 3);

    // Host: up to an unescaped ':' (outside brackets) or '/'.
    std::string literal;
    bool in_brackets = false;
    const auto flush = [&] {
        if (!literal.empty()) pattern.host_.push_back({Segment::Kind::literal, std::move(literal)});
        literal.clear();
    };
    while (!rest.empty()) {
        const char c = rest.front();
        if (c == '\\') {
            if (rest.size() < 2) return invalid("it ends in a lone backslash");
            literal.push_back(base::ascii_lower(rest[1]));
            rest.remove_prefix(2);
            continue;
        }
        if ((c == ':' && !in_brackets) || c == '/') break;
        if (c == ':') return invalid("a colon inside an IPv6 address must be escaped");
        if (c == '@' || c == '?' || c == '#' || c == '{' || c == '}' || c == '+') {
            return invalid("user names, queries, fragments and modifiers are not supported in origins");
        }
        if (c == '*') {
            flush();
            pattern.host_.push_back({Segment::Kind::any, {}});
            rest.remove_prefix(1);
            continue;
        }
        if (c == '(') {
            if (!rest.starts_with(LABEL_GROUP)) return invalid("the only group supported is ([a-z0-9-]+)");
            flush();
            pattern.host_.push_back({Segment::Kind::label_chars, {}});
            rest.remove_prefix(LABEL_GROUP.size());
            continue;
        }
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        literal.push_back(base::ascii_lower(c));
        rest.remove_prefix(1);
    }
    flush();
    if (pattern.host_.empty()) return invalid("it has no host");

    // Port: none (default port only), '*' or digits.
    if (rest.starts_with(':')) {
        rest.remove_prefix(1);
        const auto end = std::min(rest.find('/'), rest.size());
        const std::string_view port = rest.substr(0, end);
        rest.remove_prefix(end);
        if (port == "*") {
            pattern.port_rule_ = PortRule::any;
        } else if (port.empty()) {
            pattern.port_rule_ = PortRule::default_only;
        } else {
            std::uint32_t value = 0;
            for (char c : port) {
                if (c < '0' || c > '9') return invalid("the port must be '*' or a number");
                value = value * 10 + (c - '0');
                if (value > 65535) return invalid("the port is out of range");
            }
            // A written default port is the same as no port.
            if (value == *default_port(pattern.scheme_)) pattern.port_rule_ = PortRule::default_only;
            else {
                pattern.port_rule_ = PortRule::exact;
                pattern.port_ = static_cast<std::uint16_t>(value);
            }
        }
    }
    // Path: missing, empty, "/" (all become "match any path") or "*".
    if (!(rest.empty() || rest == "/" || rest == "*" || rest == "/*")) {
        return invalid("origin patterns cannot restrict the path, query or fragment");
    }
    return pattern;
}

bool UrlPattern::host_matches(std::string_view host, std::size_t segment) const {
    if (segment == host_.size()) return host.empty();
    const Segment& current = host_[segment];
    switch (current.kind) {
        case Segment::Kind::literal:
            return host.starts_with(current.text) &&
                   host_matches(host.substr(current.text.size()), segment + 1);
        case Segment::Kind::any:
            for (std::size_t taken = 0; taken <= host.size(); ++taken) {
                if (host_matches(host.substr(taken), segment + 1)) return true;
            }
            return false;
        case Segment::Kind::label_chars:
            for (std::size_t taken = 1; taken <= host.size() && label_char(host[taken - 1]); ++taken) {
                if (host_matches(host.substr(taken), segment + 1)) return true;
            }
            return false;
    }
    return false;
}

bool UrlPattern::matches(const PageUrl& url) const {
    if (url.scheme != scheme_) return false;
    switch (port_rule_) {
        case PortRule::default_only:
            if (url.port) return false;
            break;
        case PortRule::exact:
            if (url.port != port_) return false;
            break;
        case PortRule::any:
            break;
    }
    return host_matches(url.host, 0);
}

bool UrlPattern::matches(std::string_view url) const {
    const auto page = read_page_url(url);
    return page && matches(*page);
}

}  // namespace wynd::context
