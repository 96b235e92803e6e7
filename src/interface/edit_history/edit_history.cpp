#include "interface/edit_history/edit_history.hpp"

#include <map>

#include "base/log.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::edit_history {
namespace {

struct EditPairs {
    platform::MenuPtr edit;
    platform::MenuItemPtr system_undo;
    platform::MenuItemPtr system_redo;
    platform::MenuItemPtr custom_undo;
    platform::MenuItemPtr custom_redo;
    bool board = false;  // the custom items are in the submenu
};

struct EditOwner {
    std::string webview;  // the web view that reported, as the first responder names it
    bool board = false;
};

// The main thread's cells.
struct EditHistoryCells {
    std::optional<EditPairs> pairs;
    std::map<std::string, EditOwner> owners;
};

EditHistoryCells& cells(const shell::AppHandle& app) {
    if (!app.try_state<EditHistoryCells>()) app.manage<EditHistoryCells>();
    return app.state<EditHistoryCells>();
}

std::optional<std::size_t> position(const platform::Menu& menu, const platform::MenuItemPtr& item) {
    const auto& items = menu.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->serial() == item->serial()) return i;
    return std::nullopt;
}

// Puts `arriving` where `leaving` is; nothing when `leaving` is not there.
Status swap_one(platform::Menu& menu, const platform::MenuItemPtr& leaving, const platform::MenuItemPtr& arriving) {
    auto at = position(menu, leaving);
    if (!at) return base::ok();
    if (!position(menu, arriving))
        if (auto inserted = menu.insert(*at, arriving); !inserted) return inserted;
    auto still = position(menu, leaving);
    return still ? menu.remove_at(*still) : base::ok();
}

Status swap(EditPairs& pairs, bool to_custom) {
    auto& menu = *pairs.edit;
    if (auto undo = to_custom ? swap_one(menu, pairs.system_undo, pairs.custom_undo)
                              : swap_one(menu, pairs.custom_undo, pairs.system_undo);
        !undo)
        return undo;
    return to_custom ? swap_one(menu, pairs.system_redo, pairs.custom_redo)
                     : swap_one(menu, pairs.custom_redo, pairs.system_redo);
}

void reconcile_here(const shell::AppHandle& app) {
    const bool desired = board_owns(app).has_value();
    auto& pairs = cells(app).pairs;
    if (!pairs || pairs->board == desired) return;
    if (auto swapped = swap(*pairs, desired); !swapped) {
        base::write_stderr("Wynd could not swap Edit \u203a Undo: " + swapped.error() + "\n");
        return;
    }
    pairs->board = desired;
}

void send_here(const shell::AppHandle& app, bool redo) {
    app.facilities().menus.send_edit_action(redo ? platform::EditAction::redo : platform::EditAction::undo);
}

// Asks the page `label` whether its Board takes the action; falls back to
// the system when it does not claim it.
void ask(const shell::AppHandle& app, const std::string& label, bool redo) {
    const std::weak_ptr<shell::AppCore> weak = app.core();
    app.backend().web_views().evaluate_for_result(
        label, "(function(){" + ask_script(redo) + "})();", [weak, label, redo](shell::Evaluation answer) {
            auto core = weak.lock();
            if (!core) return;
            shell::AppHandle app(std::move(core));
            if (answer && answer->is_string() && answer->get<std::string>() == "board") return;
            if (first_responder(app) == label) send_here(app, redo);
            reconcile_here(app);
        });
}

platform::MenuItemPtr predefined_titled(const platform::Menu& menu, std::string_view title) {
    for (const auto& item : menu.items())
        if (item->kind() == platform::MenuItemKind::predefined && item->title() == title) return item;
    return nullptr;
}

}  // namespace

std::string ask_script(bool redo) {
    return std::string("const request=new CustomEvent('wynd:edit-history',{cancelable:true,detail:'") +
           (redo ? "redo" : "undo") +
           "'});window.dispatchEvent(request);return request.defaultPrevented?'board':'system';";
}

Status install(const shell::AppHandle& app, platform::Menu& bar) {
    platform::MenuPtr edit;
    for (const auto& item : bar.items()) {
        if (item->kind() == platform::MenuItemKind::submenu && item->title() == "Edit") {
            edit = item->submenu();
            break;
        }
    }
    if (!edit) return base::ok();
    auto undo = predefined_titled(*edit, "Undo");
    auto redo = predefined_titled(*edit, "Redo");
    if (!undo || !redo) return base::ok();
    auto custom_undo = platform::Menus::item("edit:undo", "Undo", true, platform::parse_accelerator("CmdOrCtrl+Z"));
    auto custom_redo =
        platform::Menus::item("edit:redo", "Redo", true, platform::parse_accelerator("CmdOrCtrl+Shift+Z"));
    cells(app).pairs = EditPairs{std::move(edit), std::move(undo), std::move(redo), std::move(custom_undo),
                             std::move(custom_redo), false};
    return base::ok();
}

std::optional<std::string> first_responder(const shell::AppHandle& app) {
    return app.facilities().menus.first_responder();
}

std::optional<std::string> board_owns(const shell::AppHandle& app) {
    const bool refused = skin::current(app) || skin::TRANSITIONING.load();
    std::optional<std::pair<std::string, bool>> found;
    if (auto responder = first_responder(app)) {
        for (const auto& [label, owner] : cells(app).owners) {
            if (owner.webview == *responder && (label == "window" || label == "overlay")) {
                found.emplace(label, owner.board);
                break;
            }
        }
    }
    const bool blocked = update_enforcement::is_blocked(app);
    if (!found || refused || blocked || !found->second) return std::nullopt;
    return found->first;
}

void reconcile(const shell::AppHandle& app) {
    if (app.is_main_thread()) return reconcile_here(app);
    const std::weak_ptr<shell::AppCore> weak = app.core();
    if (auto posted = app.run_on_main_thread([weak] {
            if (auto core = weak.lock()) reconcile_here(shell::AppHandle(std::move(core)));
        });
        !posted)
        base::write_stderr("Wynd could not update Edit \u203a Undo: " + posted.error() + "\n");
}

bool on_menu_event(const shell::AppHandle& app, const std::string& id) {
    if (id != "edit:undo" && id != "edit:redo") return false;
    const bool redo = id == "edit:redo";
    if (app.is_main_thread()) {
        if (auto owner = board_owns(app); owner && app.get_webview_window(*owner)) {
            ask(app, *owner, redo);
            return true;
        }
    }
    send(app, redo);
    reconcile(app);
    return true;
}

void send(const shell::AppHandle& app, bool redo) {
    if (app.is_main_thread()) return send_here(app, redo);
    const std::weak_ptr<shell::AppCore> weak = app.core();
    if (auto posted = app.run_on_main_thread([weak, redo] {
            if (auto core = weak.lock()) send_here(shell::AppHandle(std::move(core)), redo);
        });
        !posted)
        base::write_stderr("Wynd could not send Edit \u203a Undo to the system: " + posted.error() + "\n");
}

Status heard(const shell::AppHandle& app, const std::string& label, bool board) {
    const std::weak_ptr<shell::AppCore> weak = app.core();
    return app.run_on_main_thread([weak, label, board] {
        auto core = weak.lock();
        if (!core) return;
        shell::AppHandle app(std::move(core));
        cells(app).owners[label] = EditOwner{label, board};
        reconcile_here(app);
    });
}

void forget(const shell::AppHandle& app, const std::string& label) {
    const std::weak_ptr<shell::AppCore> weak = app.core();
    if (auto posted = app.run_on_main_thread([weak, label] {
            auto core = weak.lock();
            if (!core) return;
            shell::AppHandle app(std::move(core));
            cells(app).owners.erase(label);
            reconcile_here(app);
        });
        !posted)
        base::write_stderr("Wynd could not forget what its page said of Edit \u203a Undo: " + posted.error() + "\n");
}

std::optional<std::pair<platform::MenuItemPtr, platform::MenuItemPtr>> custom_items(const shell::AppHandle& app) {
    const auto& pairs = cells(app).pairs;
    if (!pairs) return std::nullopt;
    return std::pair{pairs->custom_undo, pairs->custom_redo};
}

}  // namespace wynd::edit_history
