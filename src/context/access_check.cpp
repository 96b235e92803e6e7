#include "context/access_check.hpp"

#include "context/release_channel/registry.hpp"

namespace wynd::context {

bool is_own_page(std::string_view url, std::string_view page_scheme) {
    if (!url.starts_with(page_scheme)) return false;
    url.remove_prefix(page_scheme.size());
    constexpr std::string_view host = "://localhost";
    if (!url.starts_with(host)) return false;
    url.remove_prefix(host.size());
    return url.empty() || url.front() == '/' || url.front() == '?' || url.front() == '#';
}

const GrantTable& builtin_grant_table() {
    static const GrantTable table = [] {
        auto built = build_grant_table();
        if (!built) release_channel::fatal(built.error());
        return std::move(*built);
    }();
    return table;
}

std::optional<std::string> check_call(std::string_view command, std::string_view window_label,
                                      std::string_view page_url) {
    return check(builtin_grant_table(), Caller{command, window_label, {}, page_url, is_own_page(page_url)});
}

shell::AccessCheck make_access_check(std::shared_ptr<const GrantTable> table, std::string page_scheme) {
    return [table = std::move(table), page_scheme = std::move(page_scheme)](const shell::InvokeRequest& request) {
        return check(*table, Caller{request.command, request.window_label, request.webview_label, request.url,
                                    is_own_page(request.url, page_scheme)});
    };
}

}  // namespace wynd::context
