#include "context/page_assets.hpp"

#include "assets/asset.hpp"
#include "context/csp.hpp"

namespace wynd::context {

shell::AssetLookup embedded_pages(std::string policy) {
    return [policy = std::move(policy)](std::string_view path) -> std::optional<shell::Asset> {
        const assets::Asset* asset = assets::find(path);
        if (asset == nullptr) return std::nullopt;
        auto content = asset->decompress();
        if (!content) return std::nullopt;
        shell::Asset served{std::string(asset->mime_type), std::move(*content), {}};
        if (!asset->script_hashes.empty() || asset->mime_type.starts_with("text/html")) {
            served.headers.emplace_back("content-security-policy",
                                        policy_with_script_hashes(policy, asset->script_hashes));
        }
        return served;
    };
}

}  // namespace wynd::context
