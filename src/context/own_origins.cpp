#include "context/own_origins.hpp"

#include "context/page_url.hpp"
#include "shell/app.hpp"

namespace wynd {
namespace {

bool navigable_url(const context::Url& url, std::string_view page_scheme, const std::optional<std::string>& dev,
                   const std::optional<std::string>& extra) {
    if (url.scheme == page_scheme && url.host == "localhost") return true;
    const std::string origin = url.origin();
    if (origin == "null") return false;
    if (origin == std::string(page_scheme) + "://localhost") return true;
    if (origin == "http://" + std::string(page_scheme) + ".localhost") return true;
    if (dev && !dev->empty() && *dev == origin) return true;
    if (extra && !extra->empty() && *extra == origin) return true;
    return false;
}

}  // namespace

std::string serialize_origin(std::string_view text) {
    auto url = context::read_url(text);
    return url ? url->origin() : std::string("null");
}

bool navigable(std::string_view text, std::string_view page_scheme, const std::optional<std::string>& dev,
               const std::optional<std::string>& extra) {
    auto url = context::read_url(text);
    return url && navigable_url(*url, page_scheme, dev, extra);
}

std::string page_scheme_of(const shell::AppHandle& app) {
    auto page = app.page_url("/");
    auto end = page.find(':');
    return end == std::string::npos ? std::string(shell::DEFAULT_PAGE_SCHEME) : page.substr(0, end);
}

}  // namespace wynd
