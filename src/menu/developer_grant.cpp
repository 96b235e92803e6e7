#include "menu/developer_grant.hpp"

#include "menu/menu.hpp"

namespace wynd::menu {

void sync_developer_grant(const shell::AppHandle& app) { sync_skins(app); }

}  // namespace wynd::menu
