#include "interface/menu/delivery.hpp"

#include "interface/menu/menu.hpp"
#include "interface/menu/tray.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "overlay/displays/displays.hpp"
#include "runtime/boot_state.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"

namespace wynd::menu {
namespace {

constexpr std::string_view DELIVERY_UNAVAILABLE = "Menu delivery unavailable";

std::string where(std::string_view list, std::size_t index, std::string_view key) {
    return std::string(list) + "[" + std::to_string(index) + "]." + std::string(key);
}

Result<std::string> text_member(const shell::Json& object, std::string_view key, const std::string& name) {
    auto found = object.find(key);
    if (found == object.end()) return base::fail("Missing " + name + ".");
    if (!found->is_string()) return base::fail(name + " must be a text.");
    return found->get<std::string>();
}

Result<bool> bool_member(const shell::Json& object, std::string_view key, const std::string& name) {
    auto found = object.find(key);
    if (found == object.end()) return base::fail("Missing " + name + ".");
    if (!found->is_boolean()) return base::fail(name + " must be a boolean.");
    return found->get<bool>();
}

Result<std::vector<Item>> read_items(const shell::Json& list, std::string_view name) {
    if (!list.is_array()) return base::fail(std::string(name) + " must be a list.");
    std::vector<Item> items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        if (!entry.is_object()) return base::fail(std::string(name) + "[" + std::to_string(i) + "] must be an object.");
        Item item;
        auto id = text_member(entry, "id", where(name, i, "id"));
        if (!id) return std::unexpected(id.error());
        auto group = text_member(entry, "group", where(name, i, "group"));
        if (!group) return std::unexpected(group.error());
        auto label = text_member(entry, "label", where(name, i, "label"));
        if (!label) return std::unexpected(label.error());
        auto selected = bool_member(entry, "selected", where(name, i, "selected"));
        if (!selected) return std::unexpected(selected.error());
        auto enabled = bool_member(entry, "enabled", where(name, i, "enabled"));
        if (!enabled) return std::unexpected(enabled.error());
        item = {std::move(*id), std::move(*group), std::move(*label), *selected, *enabled, std::nullopt};
        if (auto shortcut = entry.find("shortcut"); shortcut != entry.end() && !shortcut->is_null()) {
            if (!shortcut->is_string()) return base::fail(where(name, i, "shortcut") + " must be a text or null.");
            item.shortcut = shortcut->get<std::string>();
        }
        items.push_back(std::move(item));
    }
    return items;
}

Result<std::vector<GlobalShortcutBinding>> read_bindings(const shell::Json& list) {
    if (!list.is_array()) return base::fail("shortcuts must be a list or null.");
    std::vector<GlobalShortcutBinding> bindings;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        if (!entry.is_object()) return base::fail("shortcuts[" + std::to_string(i) + "] must be an object.");
        auto id = text_member(entry, "id", where("shortcuts", i, "id"));
        if (!id) return std::unexpected(id.error());
        auto accelerator = text_member(entry, "accelerator", where("shortcuts", i, "accelerator"));
        if (!accelerator) return std::unexpected(accelerator.error());
        bindings.push_back({std::move(*id), std::move(*accelerator)});
    }
    return bindings;
}

Delivery& delivery_of(const shell::AppHandle& app) { return app.state<Delivery>(); }

// Builds the status item's menu: a separator wherever the group changes.
Result<platform::MenuPtr> build_menu(const shell::AppHandle& app, const std::vector<Item>& items) {
    auto& menus = app.facilities().menus;
    auto menu = menus.new_menu();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i > 0 && item.group != items[i - 1].group)
            if (auto added = menu->append(platform::Menus::separator()); !added) return std::unexpected(added.error());
        auto accelerator = item.shortcut ? platform::parse_accelerator(*item.shortcut) : std::nullopt;
        if (auto added = menu->append(platform::Menus::check(item.id, item.label, item.enabled, item.selected, accelerator));
            !added)
            return std::unexpected(added.error());
    }
    return menu;
}

}  // namespace

Result<RenderRequest> read_render_request(const shell::Json& arguments) {
    if (!arguments.is_object()) return base::fail("The arguments of menu_render must be an object.");
    RenderRequest request;
    auto items = arguments.find("items");
    if (items == arguments.end()) return base::fail("Missing items.");
    auto read = read_items(*items, "items");
    if (!read) return std::unexpected(read.error());
    request.items = std::move(*read);
    auto visible = bool_member(arguments, "visible", "visible");
    if (!visible) return std::unexpected(visible.error());
    request.visible = *visible;
    if (auto shortcuts = arguments.find("shortcuts"); shortcuts != arguments.end() && !shortcuts->is_null()) {
        auto bindings = read_bindings(*shortcuts);
        if (!bindings) return std::unexpected(bindings.error());
        request.shortcuts = std::move(*bindings);
    }
    if (auto app_menu = arguments.find("appMenu"); app_menu != arguments.end() && !app_menu->is_null()) {
        auto states = read_items(*app_menu, "appMenu");
        if (!states) return std::unexpected(states.error());
        request.app_menu = std::move(*states);
    }
    return request;
}

void DeliveryRecord::commit_render(const std::string& label, bool shown) {
    rendered = label;
    visible = shown ? Shown::shown : Shown::hidden;
}

void DeliveryRecord::record_app_menu(const std::vector<Item>& items) {
    debug = false;
    for (const auto& item : items)
        if (item.id == "developer:debug-messages" && item.selected) debug = true;
}

std::string delivery_script(const std::string& id) {
    return "window.dispatchEvent(new CustomEvent('wynd:menu-command',{detail:" + shell::Json(id).dump() + "}));";
}

Status menu_render(const shell::AppHandle& app, const std::string& caller, const RenderRequest& request) {
    if (skin::current(app) || skin::TRANSITIONING.load()) return base::fail("Lantern is not active");
    auto identity = displays::render_frame_identity(app, caller);
    if (!identity) return std::unexpected(identity.error());
    if (!identity->is_leader) return base::fail("Only the current leader can render the menu");

    auto menu = build_menu(app, request.items);
    if (!menu) return std::unexpected(menu.error());
    if (!app.facilities().status_items.exists(tray::ID)) return base::fail("Menu bar icon unavailable");
    if (auto replaced = app.facilities().status_items.set_menu(tray::ID, std::move(*menu)); !replaced) return replaced;

    if (auto registered = sync_global_shortcuts(app, request.shortcuts); !registered) return registered;

    auto& delivery = delivery_of(app);
    {
        auto record = delivery.record.lock();
        if (!record) return base::fail(std::string(DELIVERY_UNAVAILABLE));
        (*record)->record_app_menu(request.app_menu);
    }
    sync_app_menu(app, request.app_menu);

    const bool deferred = has_deferred_activate_app(app);
    Shown remembered;
    {
        auto record = delivery.record.lock();
        if (!record) return base::fail(std::string(DELIVERY_UNAVAILABLE));
        remembered = (*record)->visible;
    }
    const bool apply = remembered == Shown::unknown
                           ? (request.visible || !deferred)
                           : (request.visible != (remembered == Shown::shown));
    if (apply)
        if (auto applied = displays::visibility::set_visible(app, request.visible); !applied) return applied;

    {
        auto record = delivery.record.lock();
        if (!record) return base::fail(std::string(DELIVERY_UNAVAILABLE));
        (*record)->commit_render(caller, request.visible);
    }
    deliver(app);
    return base::ok();
}

void menu_quit(const shell::AppHandle& app) { request_quit(app); }

void deliver(const shell::AppHandle& app) {
    auto window = app.get_webview_window("overlay");
    if (!window) window = app.get_webview_window("main");
    if (!window) return;
    auto identity = displays::render_frame_identity(app, window->label());
    if (!identity) return;
    auto record = delivery_of(app).record.lock();
    if (!record) return;
    if (!identity->is_leader || (*record)->rendered != window->label()) return;
    auto taken = std::exchange((*record)->pending, {});
    for (auto& id : taken) {
        if (!window->eval(delivery_script(id))) (*record)->pending.push_back(std::move(id));
    }
}

void enqueue(const shell::AppHandle& app, const std::string& id) {
    {
        auto record = delivery_of(app).record.lock();
        if (record) (*record)->pending.push_back(id);
    }
    deliver(app);
}

void page_loading(const shell::AppHandle& app, const std::string& label) {
    auto* delivery = app.try_state<Delivery>();
    if (!delivery) return;
    auto record = delivery->record.lock();
    if (!record || (*record)->rendered != label) return;
    (*record)->rendered.reset();
    (*record)->debug = false;
    (*record)->visible = Shown::unknown;
}

Status reset(const shell::AppHandle& app) {
    if (auto cleared = sync_global_shortcuts(app, {}); !cleared) return cleared;
    auto record = delivery_of(app).record.lock();
    if (!record) return base::fail(std::string(DELIVERY_UNAVAILABLE));
    **record = DeliveryRecord{};
    return base::ok();
}

}  // namespace wynd::menu
