#include "canvas/marlo_pane/mac.hpp"

namespace wynd::marlo_pane::mac {

nlohmann::ordered_json canvas_failure() { return {{"message", "MARLO canvas is unavailable."}}; }

}  // namespace wynd::marlo_pane::mac
