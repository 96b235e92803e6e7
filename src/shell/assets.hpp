#pragma once
// The assets the page scheme serves, as a provider: the shell sets it up
// once when the loop is ready, then asks it for one asset at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wynd::shell {

class AppHandle;

// One asset as the page scheme serves it.
struct Asset {
    std::string mime_type;  // e.g. "text/html; charset=utf-8"
    std::string bytes;
    // Extra response headers for this asset (for example a page's
    // Content-Security-Policy), names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
};

// An asset provider. `setup` runs once, on the main thread, when the loop is
// ready and before the application's setup hook; the other members are safe
// from any thread.
class AssetLookup {
public:
    virtual ~AssetLookup() = default;

    virtual void setup(const AppHandle&) {}
    // The asset with the key `key` (its path, "/window.html"); nullopt when
    // unknown.
    virtual std::optional<Asset> get(std::string_view key) const = 0;
    // Every asset the provider can serve, as (key, asset).
    virtual std::vector<std::pair<std::string, Asset>> iter() const = 0;
    // The content-security sources of the inline scripts of the page `key`
    // ("'sha256-…'"); empty for other keys.
    virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

using AssetFunction = std::function<std::optional<Asset>(std::string_view key)>;

// A provider over one lookup function: `get` calls it, `iter` and
// `csp_hashes` know nothing.
std::shared_ptr<AssetLookup> assets_from(AssetFunction lookup);

}  // namespace wynd::shell
