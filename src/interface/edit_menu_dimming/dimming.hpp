#pragma once
// Dims the custom Edit › Undo and Edit › Redo items while the Edit menu is
// open and the page whose Board owns undo history said nothing can be
// undone or redone; both are enabled again as soon as the menu closes, so
// their shortcuts always reach the page. All state lives on the main
// thread; calls from elsewhere post there.

#include <optional>
#include <string>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::edit_menu_dimming {

// What a page last reported; absent: it did not say.
struct Steps {
    std::optional<bool> undo;
    std::optional<bool> redo;
};

// Main thread only (elsewhere nothing): follows the Edit submenu's opening
// and closing.
void install(const shell::AppHandle& app);
// The body of `menu_edit_steps`: records the caller's steps on the main
// thread. Fails only when that cannot be posted.
Status heard(const shell::AppHandle& app, const std::string& label, Steps steps);
// Drops the record of the web view `label`.
void forget(const shell::AppHandle& app, const std::string& label);
// Sets the enabled state of the custom items; nothing without them.
void set(const shell::AppHandle& app, bool undo, bool redo);
// The Edit menu is about to open.
void will_open(const shell::AppHandle& app);

}  // namespace wynd::edit_menu_dimming
