#pragma once
// The embedded pages as the page scheme serves them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wynd::shell {

// One embedded asset, decompressed.
struct Asset {
    std::string mime_type;  // e.g. "text/html; charset=utf-8"
    std::string bytes;
    // Extra response headers for this asset (for example a page's
    // Content-Security-Policy), names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Looks an asset up by its path ("/window.html"); nullopt when unknown.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

}  // namespace wynd::shell
