#include "appearance/appearance.hpp"

namespace wynd::appearance::macos {
Status install(const shell::AppHandle&) { return base::ok(); }
}  // namespace wynd::appearance::macos
