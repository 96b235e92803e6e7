#pragma once
// Board text resources served from disk; built with the canvas pane. The
// embedded assets hold no "board-text-resources.json" yet, so the context is
// left as it is.

namespace wynd::context {
struct Context;
}

namespace wynd::board_text_assets {
void configure(context::Context& context);
}  // namespace wynd::board_text_assets
