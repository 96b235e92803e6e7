#include "shell/assets.hpp"

namespace wynd::shell {
namespace {

class FunctionAssets final : public AssetLookup {
public:
    explicit FunctionAssets(AssetFunction lookup) : lookup_(std::move(lookup)) {}
    std::optional<Asset> get(std::string_view key) const override { return lookup_ ? lookup_(key) : std::nullopt; }
    std::vector<std::pair<std::string, Asset>> iter() const override { return {}; }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

private:
    AssetFunction lookup_;
};

}  // namespace

std::shared_ptr<AssetLookup> assets_from(AssetFunction lookup) {
    return std::make_shared<FunctionAssets>(std::move(lookup));
}

}  // namespace wynd::shell
