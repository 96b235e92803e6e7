#include "interface/menu/menu.hpp"

#include <optional>

#include "canvas/marlo_simulate/menu.hpp"
#include "base/log.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_simulate/stub.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/about/about.hpp"
#include "interface/edit_history/edit_history.hpp"
#include "interface/edit_menu_dimming/dimming.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/menu/shortcuts.hpp"
#include "interface/menu/tray.hpp"
#include "interface/menu_bar/state.hpp"
#include "interface/skin/escape_menu.hpp"
#include "interface/skin/preference.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "platform/menus.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"

namespace wynd::menu {
namespace {

using platform::Menus;
using platform::MenuItemKind;

constexpr std::string_view CANVAS = R"(view:set-panel:{"panel":"canvas"})";
constexpr std::string_view GALLERY = R"(view:set-panel:{"panel":"gallery"})";

// The index of the top-level submenu with `id`.
std::optional<std::size_t> submenu_index(const platform::Menu& bar, std::string_view id) {
    const auto& items = bar.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->kind() == MenuItemKind::submenu && items[i]->id() == id) return i;
    return std::nullopt;
}

platform::MenuPtr submenu_of(const platform::Menu& bar, std::string_view id) {
    auto index = submenu_index(bar, id);
    return index ? bar.items()[*index]->submenu() : nullptr;
}

// A direct child of `menu` with `id` and one of the kinds.
platform::MenuItemPtr child(const platform::Menu& menu, std::string_view id, std::initializer_list<MenuItemKind> kinds) {
    for (const auto& item : menu.items()) {
        if (item->id() != id) continue;
        for (auto kind : kinds)
            if (item->kind() == kind) return item;
    }
    return nullptr;
}

platform::MenuItemPtr find_check(const platform::Menu& bar, std::string_view id) {
    for (const auto& top : bar.items()) {
        if (top->kind() != MenuItemKind::submenu || !top->submenu()) continue;
        if (auto found = child(*top->submenu(), id, {MenuItemKind::check})) return found;
    }
    return nullptr;
}

class ModelCheckItem final : public CheckItem {
public:
    explicit ModelCheckItem(platform::MenuItemPtr item) : item_(std::move(item)) {}
    Status set_checked(bool checked) override { return item_->set_checked(checked); }
    Status set_enabled(bool enabled) override { return item_->set_enabled(enabled); }

private:
    platform::MenuItemPtr item_;
};

Status insert_rows(platform::Menu& menu, std::vector<std::pair<std::size_t, platform::MenuItemPtr>> rows) {
    for (auto& [index, item] : rows)
        if (auto inserted = menu.insert(index, std::move(item)); !inserted) return inserted;
    return base::ok();
}

Status edit_app_submenu(platform::Menu& submenu) {
    if (!submenu.items().empty())
        if (auto removed = submenu.remove_at(0); !removed) return removed;
    auto rows = insert_rows(submenu, {
                                         {0, Menus::item("app:about", "About Wynd")},
                                         {1, Menus::item("settings:open-updates", "Check for updates\u2026")},
                                         {3, Menus::item("settings:toggle", "Settings\u2026", true,
                                                         platform::parse_accelerator("CmdOrCtrl+,"))},
                                         {4, Menus::separator()},
                                     });
    if (!rows) return rows;
    const auto count = submenu.items().size();
    return submenu.insert(count == 0 ? 0 : count - 1, Menus::item("app:restart", "Restart Wynd"));
}

Status edit_window_submenu(platform::Menu& submenu) {
    return insert_rows(submenu, {
                                    {0, Menus::check("toolbar:toggle", "Toggle toolbar", false, false)},
                                    {1, Menus::separator()},
                                    {2, Menus::check(std::string(CANVAS), "Show board", false, false,
                                                     platform::parse_accelerator("Cmd+1"))},
                                    {3, Menus::check(std::string(GALLERY), "Show gallery", false, false,
                                                     platform::parse_accelerator("Cmd+2"))},
                                    {4, Menus::separator()},
                                    {5, Menus::item("window:reload", "Reload window")},
                                    {6, Menus::separator()},
                                });
}

void set_enabled(const platform::MenuItemPtr& item, bool enabled) {
    if (item) (void)item->set_enabled(enabled);
}

}  // namespace

bool developer_item(std::string_view id) {
    if (id == "developer:debug-messages") return false;
    return id.starts_with("developer:") || id.starts_with("simulate:") || id == "onboarding:reset";
}

bool developer_granted(const shell::AppHandle& app) {
    if (release_channel::feature_enabled("marloSimulate") && marlo_simulate::stub_on(app)) return true;
    return release_grants::current(app).developer_menu;
}

Status install(const shell::AppHandle& app) {
    app.manage<Delivery>();
    app.manage<GlobalBindings>();
    const std::weak_ptr<shell::AppCore> weak = app.core();
    app.facilities().menus.on_menu_event([weak](const std::string& id) {
        if (auto core = weak.lock()) on_menu_event(shell::AppHandle(std::move(core)), id);
    });
    app.facilities().global_shortcuts.on_event([weak](const platform::HotKey& key, bool pressed) {
        if (auto core = weak.lock()) on_global_shortcut(shell::AppHandle(std::move(core)), key, pressed);
    });

    platform::StatusItemSpec spec;
    spec.id = std::string(tray::ID);
    spec.icon = tray::icon();
    spec.tooltip = "Wynd";
    spec.menu = tray::default_menu(app.facilities().menus);
    spec.left_click_menu = true;
    spec.on_event = [weak](const platform::TrayEvent& event) {
        if (auto core = weak.lock()) menu_bar::on_tray_icon_event(shell::AppHandle(std::move(core)), event);
    };
    if (auto created = app.facilities().status_items.create(std::move(spec)); !created) return created;

    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return base::ok();
    if (!bar->items().empty() && bar->items().front()->kind() == MenuItemKind::submenu &&
        bar->items().front()->submenu())
        if (auto edited = edit_app_submenu(*bar->items().front()->submenu()); !edited) return edited;
    if (auto rerouted = edit_history::install(app, *bar); !rerouted) return rerouted;
    edit_menu_dimming::install(app);
    if (auto window = submenu_of(*bar, Menus::WINDOW_MENU_ID))
        if (auto edited = edit_window_submenu(*window); !edited) return edited;
    if (developer_granted(app))
        if (auto added = install_developer(app, *bar); !added) return added;
    return base::ok();
}

Status install_developer(const shell::AppHandle& app, platform::Menu& bar) {
    bool debug = false;
    if (auto record = app.state<Delivery>().record.lock()) debug = (*record)->debug;
    auto submenu = app.facilities().menus.new_menu();
    if (auto added = submenu->append(Menus::item("onboarding:reset", "Reset onboarding")); !added) return added;
    if (auto added = submenu->append(Menus::check("developer:debug-messages", "Enable debug messages", true, debug));
        !added)
        return added;
    if (auto simulated = marlo_simulate::install(app, *submenu); !simulated) return simulated;
    const auto count = bar.items().size();
    return bar.insert(count == 0 ? 0 : count - 1, Menus::submenu("developer", "Developer", std::move(submenu)));
}

void on_menu_event(const shell::AppHandle& app, const std::string& id) {
    if (edit_history::on_menu_event(app, id)) return;
    if (update_enforcement::is_blocked(app)) {
        // The escape menu's Quit quits as the status item's does.
        if (id == "quit" || id == "experimental:quit") request_quit(app);
        else (void)update_enforcement::show_recovery(app);
        return;
    }
    if (developer_item(id) && !developer_granted(app)) return;
    if (marlo_simulate::on_menu_event(app, id)) return;
    if (skin::on_tray(app, id)) return;
    if (id == "open") return activate_app(app);
    if (id == "quit") return request_quit(app);
    if (id == "app:about") return about::show(app);
    if (id == "app:restart") return restart_from_recovery(app);
    if (id == "window:reload") {
        if (auto reloaded = wynd_window::reload(app); !reloaded)
            base::write_stderr("Wynd could not reload its window: " + reloaded.error() + "\n");
        return;
    }
    const bool remote = skin::current(app);
    if (id == CANVAS && remote) return marlo_pane::mac::board_shortcut(app);
    if (remote) return;
    enqueue(app, id);
}

void sync_skins(const shell::AppHandle& app) {
    sync_fullscreen_menu(app);
    edit_history::reconcile(app);
    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return;
    const bool lantern = !skin::current(app);
    set_enabled(find_check(*bar, "toolbar:toggle"), lantern);
    if (auto window = submenu_of(*bar, Menus::WINDOW_MENU_ID))
        set_enabled(child(*window, "window:reload", {MenuItemKind::item}), lantern);
    if (!lantern) {
        set_enabled(find_check(*bar, CANVAS), false);
        set_enabled(find_check(*bar, GALLERY), false);
    }
    if (auto developer = submenu_of(*bar, "developer")) {
        for (auto id : {"onboarding:reset", "developer:debug-messages"})
            set_enabled(child(*developer, id, {MenuItemKind::item, MenuItemKind::check}), lantern);
    }
}

void sync_fullscreen_menu(const shell::AppHandle& app) {
    bool wanted = skin::current(app);
    if (!wanted) {
        if (auto window = app.get_webview_window("window")) {
            auto visible = window->is_visible();
            wanted = visible && *visible;
        }
    }
    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return;
    const auto present = submenu_index(*bar, "view");
    Status changed = base::ok();
    if (wanted && !present) {
        auto submenu = app.facilities().menus.new_menu();
        changed = submenu->append(Menus::predefined(platform::PredefinedAction::fullscreen, "Enter Full Screen",
                                                    platform::parse_accelerator("F11")));
        if (changed) {
            const auto window = submenu_index(*bar, Menus::WINDOW_MENU_ID);
            changed = bar->insert(window ? *window : bar->items().size(),
                                  Menus::submenu("view", "View", std::move(submenu)));
        }
    } else if (!wanted && present) {
        changed = bar->remove_at(*present);
    }
    if (!changed) base::write_stderr("Wynd could not update the View menu: " + changed.error() + "\n");
}

std::shared_ptr<CheckItem> app_menu_check(const shell::AppHandle& app, std::string_view id) {
    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return nullptr;
    auto found = find_check(*bar, id);
    return found ? std::make_shared<ModelCheckItem>(std::move(found)) : nullptr;
}

void sync_app_menu(const shell::AppHandle& app, const std::vector<Item>& items) {
    for (const auto& item : items) {
        auto check = app_menu_check(app, item.id);
        if (!check) continue;
        (void)check->set_checked(item.selected);
        (void)check->set_enabled(item.enabled);
    }
}

}  // namespace wynd::menu
