#pragma once
// Origin patterns of the grant table: URL patterns written as URL Pattern
// constructor strings ("https://*", "http://127.0.0.1:*",
// "http://[\:\:1]:*", "https://ud-([a-z0-9-]+)-preview.example.com").
//
// Read as the URL Pattern standard reads a constructor string, then with
// three defaults: a missing or empty query and fragment match anything, and
// so does a missing or empty path or the path "/". A pattern that names a host
// and no port matches only the scheme's default port; ":*" matches any port.
// User name and password are not constrained.
//
// This matcher supports the forms origin patterns need: a literal special
// scheme; a host made of literal text (with backslash escapes), `*` (any run
// of characters) and the group `([a-z0-9-]+)`; no port, `*` or a number; and
// a path of "", "/" or "*". Anything else is refused when the pattern is
// compiled, so a pattern can never mean less than it says.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "context/page_url.hpp"

namespace wynd::context {

class UrlPattern {
public:
    // Compiles a constructor string; the error names the pattern.
    static Result<UrlPattern> compile(std::string_view text);

    // The pattern as written.
    const std::string& text() const { return text_; }

    bool matches(const PageUrl& url) const;
    // Reads `url` first; an unreadable URL matches nothing.
    bool matches(std::string_view url) const;

private:
    struct Segment {
        enum class Kind { literal, any, label_chars } kind;
        std::string text;  // for literal
    };
    enum class PortRule { default_only, any, exact };

    std::string text_;
    std::string scheme_;
    std::vector<Segment> host_;
    PortRule port_rule_ = PortRule::default_only;
    std::uint16_t port_ = 0;

    bool host_matches(std::string_view host, std::size_t segment) const;
};

}  // namespace wynd::context
