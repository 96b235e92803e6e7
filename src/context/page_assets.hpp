#pragma once
// The embedded pages as the shell serves them on its page scheme: each asset
// decompressed, and each HTML page sent with the content security policy
// extended by the hashes of that page's own inline scripts.

#include <memory>
#include <string>

#include "shell/assets.hpp"

namespace wynd::context {

// A provider over the embedded asset table that adds a Content-Security-Policy
// header built from `policy` to every page that reports script hashes (and
// to every HTML page). Safe from any thread.
std::shared_ptr<shell::AssetLookup> embedded_pages(std::string policy);

}  // namespace wynd::context
