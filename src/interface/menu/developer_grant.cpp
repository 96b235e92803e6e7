#include "interface/menu/developer_grant.hpp"

#include <optional>

#include "base/log.hpp"
#include "interface/menu/menu.hpp"
#include "platform/menus.hpp"
#include "shell/app.hpp"

namespace wynd::menu {

void sync_developer_grant(const shell::AppHandle& app) {
    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return;
    std::optional<std::size_t> present;
    for (std::size_t i = 0; i < bar->items().size(); ++i) {
        const auto& item = bar->items()[i];
        if (item->kind() == platform::MenuItemKind::submenu && item->id() == "developer") {
            present = i;
            break;
        }
    }
    const bool granted = developer_granted(app);
    Status changed = base::ok();
    if (granted && !present) changed = install_developer(app, *bar);
    else if (!granted && present) changed = bar->remove_at(*present);
    if (!changed) base::write_stderr("Wynd could not update its Developer menu: " + changed.error() + "\n");
    sync_skins(app);
}

}  // namespace wynd::menu
