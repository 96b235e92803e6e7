#include "app_identities/open_in_app.hpp"

#include "opener/opener.hpp"

namespace wynd::app_identities {

bool open_in_app(const shell::AppHandle& app, std::string_view url) { return open_in_app(app, identities(), url); }

bool open_in_app(const shell::AppHandle& app, const Identities& catalogue, std::string_view url) {
    for (const auto& [key, identity] : catalogue.connections) {
        for (const auto& link : identity.links) {
            if (!link.macos || !url.starts_with(link.web)) continue;
            const std::string target = *link.macos + std::string(url.substr(link.web.size()));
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
