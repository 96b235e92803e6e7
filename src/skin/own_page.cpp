#include "skin/own_page.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "main/dev_origin.hpp"
#include "shell/app.hpp"
#include "skin/active.hpp"

namespace wynd {

namespace {

std::optional<boost::urls::url_view> parse(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    return *parsed;
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

std::string page_scheme_of(const shell::AppHandle& app) {
    auto page = app.page_url("/");
    auto end = page.find(':');
    return end == std::string::npos ? std::string(shell::DEFAULT_PAGE_SCHEME) : page.substr(0, end);
}

}  // namespace

std::string serialize_origin(std::string_view text) {
    auto url = parse(text);
    if (!url || !url->has_authority() || url->host().empty()) return "null";
    std::string scheme = url->scheme();
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto encoded_host = url->encoded_host();
    std::string host(encoded_host.data(), encoded_host.size());
    for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string origin = scheme + "://" + host;
    if (url->has_port() && !url->port().empty() && url->port() != default_port(scheme)) {
        origin += ':';
        origin += url->port();
    }
    return origin;
}

bool navigable(std::string_view text, std::string_view page_scheme, const std::optional<std::string>& dev,
               const std::optional<std::string>& extra) {
    if (auto url = parse(text); url && url->scheme() == page_scheme && url->has_authority() &&
                                url->encoded_host() == "localhost")
        return true;
    std::string origin = serialize_origin(text);
    if (origin == "null") return false;
    if (origin == std::string(page_scheme) + "://localhost") return true;
    if (origin == "http://" + std::string(page_scheme) + ".localhost") return true;
    if (dev && !dev->empty() && *dev == origin) return true;
    if (extra && !extra->empty() && *extra == origin) return true;
    return false;
}

}  // namespace wynd

namespace wynd::skin {

Status check_active_page(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    std::string serialized = serialize_origin(url);
    auto remote = origin();
    if (is_active(app) && label == "main" && remote && serialized != "null" && *remote == serialized)
        return base::ok();
    return base::fail(std::string(ACTIVE_PAGE_REFUSAL));
}

Result<std::string> shell_or_page_url(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    if (navigable(url, page_scheme_of(app), dev_origin(), std::nullopt)) return std::string(url);
    if (auto checked = check_active_page(app, label, url); !checked) return base::fail(checked.error());
    return std::string(url);
}

Result<std::string> shell_or_page_url(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    auto url = webview.url();
    if (!url) return base::fail(url.error());
    return shell_or_page_url(app, webview.label(), *url);
}

}  // namespace wynd::skin
