#include "observation/app_identities/open_in_app.hpp"

#include <cctype>

#include "app/opener/opener.hpp"
#include "shell/app.hpp"

namespace wynd::app_identities {
namespace {

// The scheme of an address, in lower case; empty when it names none.
std::string scheme_of(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (char c : address.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

bool open_in_app(const shell::AppHandle& app, std::string_view url) { return open_in_app(app, identities(), url); }

bool open_in_app(const shell::AppHandle& app, const Identities& catalogue, std::string_view url) {
    // On macOS the application is named by its bundle identifiers; on Linux
    // the link's own prefix goes to whatever handles its scheme, and a
    // desktop without a handler leaves the link to the browser.
    const bool by_scheme = app.facilities().workspace.app_links() == platform::AppLinks::by_scheme_handler;
    for (const auto& [key, identity] : catalogue.connections) {
        for (const auto& link : identity.links) {
            const auto& prefix = by_scheme ? link.on_linux : link.macos;
            if (!prefix || !url.starts_with(link.web)) continue;
            const std::string target = *prefix + std::string(url.substr(link.web.size()));
            if (by_scheme) {
                if (!app.facilities().workspace.handles_scheme(scheme_of(target))) return false;
                auto opened = opener::open_url(app, target);
                return opened && *opened;
            }
            for (const auto& bundle_id : identity.bundle_ids) {
                auto opened = opener::open_url_with(app, bundle_id, target);
                if (opened && *opened) return true;
            }
            return false;
        }
    }
    return false;
}

}  // namespace wynd::app_identities
