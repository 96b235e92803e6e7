#include "canvas/marlo_simulate/menu.hpp"

#include "base/log.hpp"
#include "canvas/marlo_simulate/stub.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "platform/menus.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_simulate {
namespace {

using platform::Menus;

constexpr std::string_view PREFIX = "simulate:";
constexpr std::string_view STUB_ITEM = "simulate:stub";

std::string item_id(std::string_view key) { return std::string(PREFIX) + std::string(key); }

bool known_key(std::string_view key) {
    if (key == NORMAL) return true;
    for (const auto& state : STATES)
        if (state.key == key) return true;
    return false;
}

platform::MenuPtr submenu_of(const platform::Menu& menu, std::string_view id) {
    for (const auto& item : menu.items())
        if (item->kind() == platform::MenuItemKind::submenu && item->id() == id) return item->submenu();
    return nullptr;
}

// Checks the chosen state's item alone ("normal" checks none).
void check_only(const shell::AppHandle& app, std::string_view key) {
    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return;
    auto developer = submenu_of(*bar, "developer");
    auto simulate = developer ? submenu_of(*developer, "simulate") : nullptr;
    if (!simulate) return;
    for (const auto& state : STATES) {
        const std::string id = item_id(state.key);
        for (const auto& item : simulate->items()) {
            if (item->id() != id || item->kind() != platform::MenuItemKind::check) continue;
            (void)item->set_checked(state.key == key);
        }
    }
}

}  // namespace

Status install(const shell::AppHandle& app, platform::Menu& developer) {
    return install(app, developer,
                   release_channel::Channels(release_channel::registry(), release_channel::build_channel()));
}

Status install(const shell::AppHandle& app, platform::Menu& developer, const release_channel::Channels& channels) {
    if (!feature_on(channels)) return base::ok();
    const bool stub = stub_on(app);
    auto simulate = app.facilities().menus.new_menu();
    if (auto added = simulate->append(Menus::check(std::string(STUB_ITEM), "Use MARLO stub", true, stub)); !added)
        return added;
    if (auto added = simulate->append(Menus::separator()); !added) return added;
    for (const auto& state : STATES) {
        const bool enabled = stub || state.key == "storage-upload-refused";
        if (auto added = simulate->append(Menus::check(item_id(state.key), std::string(state.label), enabled, false));
            !added)
            return added;
    }
    if (auto added = simulate->append(Menus::separator()); !added) return added;
    if (auto added = simulate->append(Menus::item(item_id(NORMAL), "Reset to normal", true)); !added) return added;
    if (auto added = developer.append(Menus::separator()); !added) return added;
    return developer.append(Menus::submenu("simulate", "Simulate", std::move(simulate)));
}

bool on_menu_event(const shell::AppHandle& app, const std::string& id) {
    return on_menu_event(app, id, [](const shell::AppHandle& to_restart) { restart_from_recovery(to_restart); });
}

bool on_menu_event(const shell::AppHandle& app, const std::string& id,
                   const std::function<void(const shell::AppHandle&)>& restart) {
    if (id == STUB_ITEM) {
        const bool was_on = stub_on(app);
        auto path = choice_file(app);
        if (!path) return true;
        if (auto saved = save(*path, was_on ? "off" : "on"); !saved) {
            base::write_stderr("Wynd could not save the MARLO stub choice: " + saved.error() + "\n");
            return true;
        }
        restart(app);
        return true;
    }
    if (!id.starts_with(PREFIX)) return false;
    const std::string_view key = std::string_view(id).substr(PREFIX.size());
    if (!known_key(key)) return false;
    write(app, key);
    check_only(app, key);
    return true;
}

}  // namespace wynd::marlo_simulate
