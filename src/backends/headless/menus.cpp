// The headless desktop's menus and their control socket operations (listed
// in control_protocol.cpp).

#include "backends/headless/menus.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {
namespace {

platform::MenuItemPtr find_in(const platform::Menu& menu, std::string_view id) {
    for (const auto& item : menu.items()) {
        if (item->kind() != platform::MenuItemKind::separator && item->id() == id) return item;
        if (item->submenu())
            if (auto found = find_in(*item->submenu(), id)) return found;
    }
    return nullptr;
}

std::string_view kind_name(platform::MenuItemKind kind) {
    switch (kind) {
    case platform::MenuItemKind::item: return "item";
    case platform::MenuItemKind::check: return "check";
    case platform::MenuItemKind::separator: return "separator";
    case platform::MenuItemKind::predefined: return "predefined";
    case platform::MenuItemKind::submenu: return "submenu";
    }
    return "item";
}

}  // namespace

HeadlessMenus::HeadlessMenus(HeadlessDesktop& desktop) : desktop_(desktop) { bar_ = standard_menu_bar("Wynd"); }

std::optional<std::string> HeadlessMenus::first_responder() const {
    if (responder_.label) {
        if (responder_.label->empty()) return std::nullopt;
        return responder_.label;
    }
    for (const auto& window : desktop_.windows())
        if (window.focused) return window.label;
    return std::nullopt;
}

void HeadlessMenus::send_edit_action(platform::EditAction action) { sent_.push_back({action, first_responder()}); }

Status HeadlessMenus::before_insert(const platform::Menu&, std::size_t) {
    if (failing_inserts_ > 0 && inserts_before_failing_ > 0) {
        --inserts_before_failing_;
        return base::ok();
    }
    if (failing_inserts_ > 0) {
        --failing_inserts_;
        return base::fail("The desktop refused the menu item.");
    }
    return base::ok();
}

void HeadlessMenus::perform(platform::PredefinedAction action) {
    performed_.push_back(action);
    switch (action) {
    case platform::PredefinedAction::undo: send_edit_action(platform::EditAction::undo); break;
    case platform::PredefinedAction::redo: send_edit_action(platform::EditAction::redo); break;
    case platform::PredefinedAction::quit: desktop_.request_quit(); break;
    default: break;
    }
}

platform::MenuItemPtr HeadlessMenus::find(std::string_view id) const {
    if (bar_)
        if (auto found = find_in(*bar_, id)) return found;
    for (const auto& [_, state] : desktop_.status_items().items())
        if (state.spec.menu)
            if (auto found = find_in(*state.spec.menu, id)) return found;
    return nullptr;
}

platform::MenuItemPtr HeadlessMenus::find_path(const std::vector<std::string>& titles) const {
    if (!bar_ || titles.empty()) return nullptr;
    const platform::Menu* menu = bar_.get();
    platform::MenuItemPtr found;
    for (const auto& title : titles) {
        if (!menu) return nullptr;
        found = nullptr;
        for (const auto& item : menu->items())
            if (item->kind() != platform::MenuItemKind::separator && item->title() == title) {
                found = item;
                break;
            }
        if (!found) return nullptr;
        menu = found->submenu().get();
    }
    return found;
}

Status HeadlessMenus::click(std::string_view id) {
    auto item = find(id);
    if (!item) return base::fail("No menu item has the id " + std::string(id) + ".");
    activate(*item);
    return base::ok();
}

Status HeadlessMenus::click_path(const std::vector<std::string>& titles) {
    auto item = find_path(titles);
    if (!item) return base::fail("No menu item is at that path.");
    activate(*item);
    return base::ok();
}

shell::Json HeadlessMenus::to_json(const platform::Menu& menu) {
    auto list = shell::Json::array();
    for (const auto& item : menu.items()) {
        shell::Json entry{{"kind", kind_name(item->kind())}, {"id", item->id()}, {"title", item->title()}};
        entry["accelerator"] = item->accelerator() ? shell::Json(platform::accelerator_text(*item->accelerator()))
                                                   : shell::Json(nullptr);
        entry["enabled"] = item->enabled();
        entry["checked"] = item->checked();
        if (item->submenu()) entry["items"] = to_json(*item->submenu());
        list.push_back(std::move(entry));
    }
    return list;
}

namespace control {
namespace {

std::optional<std::vector<std::string>> path_of(const Json& request) {
    auto found = request.find("path");
    if (found == request.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> titles;
    for (const auto& title : *found) {
        if (!title.is_string()) return std::nullopt;
        titles.push_back(title.get<std::string>());
    }
    return titles;
}

std::string menus(HeadlessDesktop& desktop, const Json&) {
    return on_main(desktop, [&desktop] {
        auto bar = desktop.menus().menu_bar();
        return ok(bar ? HeadlessMenus::to_json(*bar) : Json(nullptr));
    });
}

std::string menu_click(HeadlessDesktop& desktop, const Json& request) {
    auto id = text(request, "id");
    auto path = path_of(request);
    if (!id && !path) return err("menu_click needs \"id\" or \"path\".");
    return on_main(desktop, [&desktop, id, path] {
        auto clicked = id ? desktop.menus().click(*id) : desktop.menus().click_path(*path);
        return clicked ? ok(true) : err(clicked.error());
    });
}

std::string open_or_close(HeadlessDesktop& desktop, const Json& request, bool open) {
    auto path = path_of(request);
    if (!path) return err("The operation needs \"path\": the titles down to the submenu.");
    return on_main(desktop, [&desktop, path = *path, open] {
        auto item = desktop.menus().find_path(path);
        if (!item || !item->submenu()) return err("No submenu is at that path.");
        if (open) item->submenu()->will_open();
        else item->submenu()->did_close();
        return ok(true);
    });
}

std::string menu_open(HeadlessDesktop& desktop, const Json& request) { return open_or_close(desktop, request, true); }
std::string menu_close(HeadlessDesktop& desktop, const Json& request) { return open_or_close(desktop, request, false); }

std::string first_responder(HeadlessDesktop& desktop, const Json& request) {
    std::optional<ResponderChoice> choice;
    if (auto found = request.find("webview"); found != request.end()) {
        if (found->is_null()) choice = ResponderChoice{};
        else if (found->is_string()) choice = ResponderChoice{found->get<std::string>()};
        else return err("\"webview\" must be a label, an empty text or null.");
    }
    return on_main(desktop, [&desktop, choice] {
        if (choice) desktop.menus().set_first_responder(*choice);
        auto sent = Json::array();
        for (const auto& action : desktop.menus().sent())
            sent.push_back(action.action == platform::EditAction::undo ? "undo" : "redo");
        auto responder = desktop.menus().first_responder();
        return ok(Json{{"responder", responder ? Json(*responder) : Json(nullptr)}, {"sent", std::move(sent)}});
    });
}

std::string fail_menu_insert(HeadlessDesktop& desktop, const Json& request) {
    int count = 1;
    if (auto found = request.find("count"); found != request.end() && found->is_number_integer())
        count = found->get<int>();
    return on_main(desktop, [&desktop, count] {
        desktop.menus().fail_inserts(count);
        return ok(true);
    });
}

constexpr Operation kMenuOperations[] = {
    {"menus", menus},
    {"menu_click", menu_click},
    {"menu_open", menu_open},
    {"menu_close", menu_close},
    {"first_responder", first_responder},
    {"fail_menu_insert", fail_menu_insert},
};

}  // namespace

std::span<const Operation> menu_operations() { return kMenuOperations; }

}  // namespace control
}  // namespace wynd::headless
