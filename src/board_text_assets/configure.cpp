#include "board_text_assets/configure.hpp"

namespace wynd::board_text_assets {
void configure(context::Context&) {}
}  // namespace wynd::board_text_assets
