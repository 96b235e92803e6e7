#include "menu/menu.hpp"

namespace wynd::menu {
Status install(const shell::AppHandle&) { return base::ok(); }
void sync_skins(const shell::AppHandle&) {}
}  // namespace wynd::menu
