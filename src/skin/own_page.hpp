#pragma once
// Which page is calling: one of the application's own pages, or the active
// remote interface's page in window `main`.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd {

// The ASCII serialization of a URL's origin: scheme "://" host, then ":" port
// only when it is not the scheme's default. "null" for an opaque origin or a
// URL that does not parse.
std::string serialize_origin(std::string_view url);

// Whether `url` is an own page: the page scheme with host `localhost`, the
// loopback alias `http://<scheme>.localhost` (no port), the development
// origin, or the extra origin. Origins are compared byte for byte.
bool navigable(std::string_view url, std::string_view page_scheme, const std::optional<std::string>& dev,
               const std::optional<std::string>& extra);

}  // namespace wynd

namespace wynd::skin {

inline constexpr std::string_view ACTIVE_PAGE_REFUSAL = "Only the active experimental UI may use this bridge.";

// Passes only when the remote interface is active, the label is exactly
// `main` and the URL's origin is the remote interface's origin.
Status check_active_page(const shell::AppHandle& app, std::string_view label, std::string_view url);

// The caller's URL when it is an own page (from any window), or the active
// remote interface's page in `main`; otherwise the refusal above. A URL that
// cannot be read fails with the shell's text.
Result<std::string> shell_or_page_url(const shell::AppHandle& app, const shell::WebviewWindow& webview);

// The same rule for a caller known by label and URL (the invoke request's).
Result<std::string> shell_or_page_url(const shell::AppHandle& app, std::string_view label, std::string_view url);

}  // namespace wynd::skin
