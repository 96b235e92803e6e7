#pragma once
// The parts of a page URL that origin patterns look at, read the way web
// engines read URLs of the special schemes (http, https, ws, wss, ftp): the
// scheme and host lower-cased, IPv4 numbers in any of their spellings written
// as four decimals, IPv6 addresses in their shortest form inside brackets,
// and a port equal to the scheme's default dropped.
//
// Only hosts that are ASCII after percent-decoding are read; a host with
// other characters (an unconverted international name) is not, and so
// matches no pattern. Web engines hand over URLs with such hosts already in
// their "xn--" form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wynd::context {

struct PageUrl {
    std::string scheme;                // "https"
    std::string host;                  // "example.com", "127.0.0.1", "[::1]"
    std::optional<std::uint16_t> port; // nullopt: the scheme's default port
};

// The page URL's parts, or nullopt when the URL is not an absolute URL of a
// special scheme or is invalid.
std::optional<PageUrl> read_page_url(std::string_view url);

// The default port of a special scheme (ftp 21, http/ws 80, https/wss 443).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace wynd::context
