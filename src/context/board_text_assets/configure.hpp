#pragma once
// The Board's text resources (fonts and text WebAssembly modules) are plain
// files in the bundle's Contents/Resources/runtime/board-text, not embedded
// assets. The embedded manifest "board-text-resources.json" maps the asset
// keys pages ask for to those files; `configure` wraps the context's asset
// provider so that listed keys are served from disk.

#include <string>

#include "base/error.hpp"

namespace wynd::context {
struct Context;
}

namespace wynd::board_text_assets {

// The manifest's asset key.
inline constexpr std::string_view MANIFEST_KEY = "/board-text-resources.json";

// When the context's assets hold the manifest, replaces the provider with a
// BoardTextAssets around it. A manifest that is not a JSON object of strings
// ends the process: "Invalid bundled Board text manifest: <error>".
void configure(context::Context& context);

// The same, with the failure returned instead of ending the process.
Status try_configure(context::Context& context);

}  // namespace wynd::board_text_assets
