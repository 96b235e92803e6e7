#pragma once
// Edit › Undo and Edit › Redo for pages whose Board keeps its own undo
// history: while the focused Lantern page says its Board owns history, the
// Edit submenu shows two custom items in place of the system's; choosing
// one asks the page through the cancelable DOM event `wynd:edit-history`
// and falls back to the system's Undo or Redo when the page does not claim
// it. All state lives on the main thread; calls from elsewhere post there.

#include <optional>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "platform/menus.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::edit_history {

// Finds the Edit submenu's system Undo and Redo and makes the custom items;
// without them it installs nothing and rerouting never happens.
Status install(const shell::AppHandle& app, platform::Menu& bar);
// Drops what the web view `label` reported, then reconciles.
void forget(const shell::AppHandle& app, const std::string& label);
// Shows the pair `board_owns` calls for.
void reconcile(const shell::AppHandle& app);
// The focused Lantern page (`window` or `overlay`) whose Board owns undo
// history now: none while the remote interface is current, a switch runs or
// an update is required.
std::optional<std::string> board_owns(const shell::AppHandle& app);
// Handles `edit:undo` and `edit:redo`; true when the id was one of them.
bool on_menu_event(const shell::AppHandle& app, const std::string& id);
// Sends the system's `redo:` (true) or `undo:` (false) to the first
// responder.
void send(const shell::AppHandle& app, bool redo);
// The web view with the keyboard focus in the key window.
std::optional<std::string> first_responder(const shell::AppHandle& app);
// The body of `menu_edit_owner`: records the caller's report on the main
// thread and reconciles. Fails only when that cannot be posted.
Status heard(const shell::AppHandle& app, const std::string& label, bool board);
// The custom Undo and Redo items, none before a successful install (main
// thread).
std::optional<std::pair<platform::MenuItemPtr, platform::MenuItemPtr>> custom_items(const shell::AppHandle& app);
// The body of the function that asks the page.
std::string ask_script(bool redo);

}  // namespace wynd::edit_history
