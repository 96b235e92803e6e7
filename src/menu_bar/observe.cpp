#include "menu_bar/observe.hpp"

namespace wynd::menu_bar::macos {
Status observe(const shell::AppHandle&) { return base::ok(); }
void stop() {}
}  // namespace wynd::menu_bar::macos
