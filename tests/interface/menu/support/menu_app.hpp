#pragma once
// An application on the headless desktop with its interface services
// installed as set-up installs them (the menus, the status item, the main
// window and the overlay frame on one screen), the boot settled, Lantern
// current and no update required. Tests act as the user through the
// desktop's menus, status item and hot keys, and read what the pages were
// told.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/headless/headless.hpp"
#include "interface/links/links.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "main/startup/quit_restart.hpp"
#include "main/startup/setup.hpp"
#include "permissions/notifications/notifications.hpp"
#include "platform/menus.hpp"
#include "runtime/desktop.hpp"
#include "startup/support/headless_app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::testing {

using shell::Json;

class MenuApp {
public:
    MenuApp() {
        auto h = handle();
        h.manage<update_enforcement::Enforcement>();
        h.manage<Restart>();
        h.manage<Lifecycle>(app_lifecycle());
        h.manage<links::Links>();
        h.manage<notifications::Notifications>();
        h.manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting()));
        auto installed = install_ui_services(h, lantern_script(h, ""));
        EXPECT_TRUE(installed) << installed.error();
        settle();
        app.turn();
        (void)app.evaluations("overlay");
    }
    ~MenuApp() {
        skin::TRANSITIONING.store(false);
        ::unsetenv("WYND_MARLO_STUB");
    }

    shell::AppHandle handle() const { return app.handle(); }
    headless::HeadlessDesktop& desktop() { return app.desktop(); }
    headless::HeadlessMenus& menus() { return desktop().menus(); }

    // The boot is over: nothing is deferred any more.
    void settle() {
        if (auto record = handle().state<Desktop>().boot.lock()) {
            (*record)->starting = false;
            (*record)->activation_deferred = false;
        }
    }
    // The boot still runs and defers an activation.
    void defer_activation() {
        if (auto record = handle().state<Desktop>().boot.lock()) {
            (*record)->starting = true;
            (*record)->activation_deferred = true;
        }
    }
    void set_remote_current(bool current) {
        if (auto held = handle().state<skin::Experimental>().current.lock()) **held = current;
    }
    void block(bool blocked) { handle().state<update_enforcement::Enforcement>().blocked.store(blocked); }

    // The menu bar as the desktop holds it.
    Json bar() { return headless::HeadlessMenus::to_json(*menus().menu_bar()); }
    // The top-level titles (submenus) or an entry's item titles; separators
    // are "-", accelerators follow a title in parentheses.
    static std::vector<std::string> titles(const Json& items) {
        std::vector<std::string> out;
        for (const auto& item : items) {
            if (item["kind"] == "separator") {
                out.push_back("-");
                continue;
            }
            std::string title = item["title"].get<std::string>();
            if (!item["accelerator"].is_null()) title += " (" + item["accelerator"].get<std::string>() + ")";
            out.push_back(title);
        }
        return out;
    }
    std::vector<std::string> top_level() { return titles(bar()); }
    // The items of the top-level submenu titled `title` (null when absent).
    Json submenu(const std::string& title) {
        for (const auto& item : bar())
            if (item["title"] == title) return item["items"];
        return nullptr;
    }
    // The status item's menu.
    Json tray_menu() {
        auto* item = desktop().status_items().item("wynd-overlay");
        return item && item->spec.menu ? headless::HeadlessMenus::to_json(*item->spec.menu) : Json(nullptr);
    }

    // The `wynd:menu-command` details handed to a web view since the last call.
    std::vector<std::string> commands(const std::string& label) {
        std::vector<std::string> out;
        const std::string head = "window.dispatchEvent(new CustomEvent('wynd:menu-command',{detail:";
        for (const auto& entry : desktop().take_evaluations(label)) {
            if (!entry.contains("script")) continue;
            const auto script = entry["script"].get<std::string>();
            if (!script.starts_with(head)) continue;
            const auto json = script.substr(head.size(), script.size() - head.size() - std::string("}));").size());
            out.push_back(Json::parse(json).get<std::string>());
        }
        return out;
    }

    menu::Item item(std::string id, std::string group, std::string label, bool selected = false, bool enabled = true,
                    std::optional<std::string> shortcut = std::nullopt) {
        return {std::move(id), std::move(group), std::move(label), selected, enabled, std::move(shortcut)};
    }
    // A render by the leading overlay page.
    Status render(menu::RenderRequest request, const std::string& caller = "overlay") {
        return menu::menu_render(handle(), caller, request);
    }

    StartupApp app;
    AppStderr lines;
};

}  // namespace wynd::testing
