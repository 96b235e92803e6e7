#include "menu/menu.hpp"

namespace wynd::menu {
Status install(const shell::AppHandle&) { return base::ok(); }
void sync_skins(const shell::AppHandle&) {}
void sync_fullscreen_menu(const shell::AppHandle&) {}
std::shared_ptr<CheckItem> app_menu_check(const shell::AppHandle&, std::string_view) { return nullptr; }
}  // namespace wynd::menu
