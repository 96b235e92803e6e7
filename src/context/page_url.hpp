#pragma once
// URLs read the way web engines and Node's `URL` read them (the URL
// standard): the scheme and the host of the special schemes (http, https,
// ws, wss, ftp, file) lower-cased, IPv4 numbers in any of their spellings
// written as four decimals, IPv6 addresses in their shortest form inside
// brackets, a port equal to the scheme's default dropped, dot segments of
// hierarchical paths resolved, and the characters that the standard encodes
// percent-encoded in each part.
//
// Hosts of the special schemes are percent-decoded and then written in
// their ASCII form: an international name through IDNA ("xn--" labels, see
// context/idna.hpp), every other name in lower case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wynd::context {

struct PageUrl {
    std::string scheme;                // "https"
    std::string host;                  // "example.com", "127.0.0.1", "[::1]"
    std::optional<std::uint16_t> port; // nullopt: the scheme's default port
};

// The page URL's parts, or nullopt when the URL is not an absolute URL of a
// special scheme other than `file`, or is invalid.
std::optional<PageUrl> read_page_url(std::string_view url);

// An absolute URL with all of its parts, as Node's `URL` gives them.
struct Url {
    std::string scheme;                   // "https", lower case
    std::string username;                 // percent-encoded
    std::string password;                 // percent-encoded
    std::optional<std::string> host;      // absent for URLs without an authority ("mailto:x")
    std::optional<std::uint16_t> port;    // absent: none, or the scheme's default
    std::string path;                     // serialized: "/a/b", or the opaque path ("x@y" of "mailto:x@y")
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool special() const;
    bool has_credentials() const { return !username.empty() || !password.empty(); }
    // The whole URL serialized (Node's `href`).
    std::string href() const;
    // The ASCII serialization of the origin (Node's `origin`): scheme "://"
    // host, and ":" port when it is not the default, for http, https, ws, wss
    // and ftp; "null" for every other scheme.
    std::string origin() const;
};

// The URL, or nullopt when `url` (after the standard's trimming of spaces
// and controls) is not a valid absolute URL.
std::optional<Url> read_url(std::string_view url);

// The pairs of a form-encoded query ("a=1&b=x+y"), decoded, in order.
std::vector<std::pair<std::string, std::string>> read_form_pairs(std::string_view query);
// The pairs written back form-encoded, as Node's `URLSearchParams` writes them.
std::string write_form_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// The default port of a special scheme (ftp 21, http/ws 80, https/wss 443).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace wynd::context
