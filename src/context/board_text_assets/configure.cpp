#include "context/board_text_assets/configure.hpp"

#include <cstdlib>

#include "base/log.hpp"
#include "context/board_text_assets/board_text_assets.hpp"
#include "context/context.hpp"

namespace wynd::board_text_assets {

Status try_configure(context::Context& context) {
    if (!context.assets) return base::ok();
    auto text = context.assets->get(MANIFEST_KEY);
    if (!text) return base::ok();
    auto manifest = read_manifest(text->bytes);
    if (!manifest) return base::fail("Invalid bundled Board text manifest: " + manifest.error());
    context.assets = std::make_shared<BoardTextAssets>(std::move(context.assets), std::move(*manifest));
    return base::ok();
}

void configure(context::Context& context) {
    auto configured = try_configure(context);
    if (configured) return;
    base::write_stderr(configured.error() + "\n");
    std::exit(101);
}

}  // namespace wynd::board_text_assets
