#pragma once
// The status-item menu Lantern's leading overlay page renders, and the menu
// commands sent back to the page that rendered it. Commands that arrive
// while no page has rendered, or while that page reloads, wait in order.

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "interface/menu/shortcuts.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

// One menu item as a page describes it.
struct Item {
    std::string id;
    std::string group;
    std::string label;
    bool selected = false;
    bool enabled = true;
    std::optional<std::string> shortcut;
};

// The argument object of `menu_render`.
struct RenderRequest {
    std::vector<Item> items;
    bool visible = false;
    std::vector<GlobalShortcutBinding> shortcuts;
    std::vector<Item> app_menu;
};

// Reads the argument object: required keys of the right types, undeclared
// keys ignored; the error names the first wrong key.
Result<RenderRequest> read_render_request(const shell::Json& arguments);

enum class Shown { unknown, hidden, shown };

struct DeliveryRecord {
    std::vector<std::string> pending;
    std::optional<std::string> rendered;
    bool debug = false;
    Shown visible = Shown::unknown;

    void commit_render(const std::string& label, bool shown);
    void record_app_menu(const std::vector<Item>& items);
};

// The managed record, created by `install`.
struct Delivery {
    base::Guarded<DeliveryRecord> record;
};

// The page command from the web view `caller` (main thread).
Status menu_render(const shell::AppHandle& app, const std::string& caller, const RenderRequest& request);
// Quits, in every state.
void menu_quit(const shell::AppHandle& app);
// Queues one command id and delivers what it can.
void enqueue(const shell::AppHandle& app, const std::string& id);
// Hands the pending ids to the page that rendered the menu, when it is the
// leading overlay frame.
void deliver(const shell::AppHandle& app);
// The render frame `label` started loading a page.
void page_loading(const shell::AppHandle& app, const std::string& label);
// Forgets the render, the queue and the global shortcuts.
Status reset(const shell::AppHandle& app);
// The script that hands `id` to the page as `wynd:menu-command`.
std::string delivery_script(const std::string& id);

}  // namespace wynd::menu
