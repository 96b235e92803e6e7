#pragma once
// The origin rule of the application's own pages: which URLs count as one of
// its pages, read by the page checks of the interface switch, the windows'
// navigation handlers and the modules that police a page's links and drops.
// Pure functions of their arguments (and the application's page URL); any
// thread.
#include <optional>
#include <string>
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// The ASCII serialization of a URL's origin as Node's `URL` gives it: scheme
// "://" host, then ":" port only when it is not the scheme's default. "null"
// for an opaque origin or a URL that does not parse.
std::string serialize_origin(std::string_view url);

// Whether `url` is an own page: the page scheme with host `localhost`, the
// loopback alias `http://<scheme>.localhost` (no port), the development
// origin, or the extra origin. Origins are compared byte for byte.
bool navigable(std::string_view url, std::string_view page_scheme, const std::optional<std::string>& dev,
               const std::optional<std::string>& extra);

// The scheme the application serves its own pages on.
std::string page_scheme_of(const shell::AppHandle& app);

}  // namespace wynd
