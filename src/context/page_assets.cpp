#include "context/page_assets.hpp"

#include "context/assets/asset.hpp"
#include "context/csp.hpp"

namespace wynd::context {
namespace {

class EmbeddedPages final : public shell::AssetLookup {
public:
    explicit EmbeddedPages(std::string policy) : policy_(std::move(policy)) {}

    std::optional<shell::Asset> get(std::string_view key) const override {
        const assets::Asset* asset = assets::find(key);
        return asset == nullptr ? std::nullopt : served(*asset);
    }

    std::vector<std::pair<std::string, shell::Asset>> iter() const override {
        std::vector<std::pair<std::string, shell::Asset>> out;
        for (const assets::Asset& asset : assets::all()) {
            if (auto one = served(asset)) out.emplace_back(std::string(asset.path), std::move(*one));
        }
        return out;
    }

    std::vector<std::string> csp_hashes(std::string_view key) const override {
        const assets::Asset* asset = assets::find(key);
        if (asset == nullptr) return {};
        return {asset->script_hashes.begin(), asset->script_hashes.end()};
    }

private:
    std::optional<shell::Asset> served(const assets::Asset& asset) const {
        auto content = asset.decompress();
        if (!content) return std::nullopt;
        shell::Asset out{std::string(asset.mime_type), std::move(*content), {}};
        if (!asset.script_hashes.empty() || asset.mime_type.starts_with("text/html")) {
            out.headers.emplace_back("content-security-policy", policy_with_script_hashes(policy_, asset.script_hashes));
        }
        return out;
    }

    std::string policy_;
};

}  // namespace

std::shared_ptr<shell::AssetLookup> embedded_pages(std::string policy) {
    return std::make_shared<EmbeddedPages>(std::move(policy));
}

}  // namespace wynd::context
