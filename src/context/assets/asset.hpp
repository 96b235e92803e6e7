#pragma once
// The embedded web assets: every file under web/ compressed with brotli at
// build time into a table compiled into the executable, looked up by path.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::assets {

struct Asset {
    // The path pages ask for, from the root: "/window.html", "/assets/wynd.js".
    std::string_view path;
    // The MIME type the page scheme answers with ("text/html", "text/javascript", …).
    std::string_view mime_type;
    // The brotli-compressed content (bytes, not text).
    std::string_view compressed;
    // Length of the content once decompressed.
    std::size_t size = 0;
    // For HTML pages: the content-security source of each inline script,
    // "'sha256-<base64>'", in document order. Empty for other files.
    std::span<const std::string_view> script_hashes;

    // The original content. Fails only if the table is damaged.
    Result<std::string> decompress() const;
};

// The asset at exactly `path`, or nullptr: an unknown path is refused, with
// no guessing ("/window" is not "/window.html", "window.html" lacks its
// leading slash). Safe from any thread.
const Asset* find(std::string_view path);

// Every asset, sorted by path.
std::span<const Asset> all();

// The inline-script sources that every one of the five pages carries (each
// page's own list in `script_hashes` includes them too).
std::span<const std::string_view> shared_script_hashes();

}  // namespace wynd::assets
