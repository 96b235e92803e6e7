#include "interface/edit_menu_dimming/dimming.hpp"

#include <map>
#include <memory>

#include "base/log.hpp"
#include "interface/edit_history/edit_history.hpp"
#include "platform/menus.hpp"
#include "shell/app.hpp"

namespace wynd::edit_menu_dimming {
namespace {

// The main thread's cells: the reports by web view label.
struct DimmingCells {
    std::map<std::string, Steps> steps;
};

DimmingCells& dimming_cells(const shell::AppHandle& app) {
    if (!app.try_state<DimmingCells>()) app.manage<DimmingCells>();
    return app.state<DimmingCells>();
}

}  // namespace

void install(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return;
    auto bar = app.facilities().menus.menu_bar();
    if (!bar) return;
    platform::MenuPtr edit;
    for (const auto& item : bar->items()) {
        if (item->title() == "Edit") {
            edit = item->submenu();
            break;
        }
    }
    if (!edit) return;
    const std::weak_ptr<shell::AppCore> weak = app.core();
    edit->set_open_hooks(
        [weak] {
            if (auto core = weak.lock()) will_open(shell::AppHandle(std::move(core)));
        },
        [weak] {
            if (auto core = weak.lock()) set(shell::AppHandle(std::move(core)), true, true);
        });
}

void set(const shell::AppHandle& app, bool undo, bool redo) {
    auto items = edit_history::custom_items(app);
    if (!items) return;
    (void)items->first->set_enabled(undo);
    (void)items->second->set_enabled(redo);
}

void will_open(const shell::AppHandle& app) {
    auto owner = edit_history::board_owns(app);
    if (!owner) return set(app, true, true);
    const auto& steps = dimming_cells(app).steps;
    auto found = steps.find(*owner);
    if (found == steps.end()) return set(app, true, true);
    set(app, found->second.undo.value_or(true), found->second.redo.value_or(true));
}

Status heard(const shell::AppHandle& app, const std::string& label, Steps steps) {
    const std::weak_ptr<shell::AppCore> weak = app.core();
    return app.run_on_main_thread([weak, label, steps] {
        if (auto core = weak.lock()) dimming_cells(shell::AppHandle(std::move(core))).steps[label] = steps;
    });
}

void forget(const shell::AppHandle& app, const std::string& label) {
    const std::weak_ptr<shell::AppCore> weak = app.core();
    if (auto posted = app.run_on_main_thread([weak, label] {
            if (auto core = weak.lock()) dimming_cells(shell::AppHandle(std::move(core))).steps.erase(label);
        });
        !posted)
        base::write_stderr("Wynd could not forget its page's Board steps: " + posted.error() + "\n");
}

}  // namespace wynd::edit_menu_dimming
