#pragma once
// Global shortcuts bound by Lantern's page to its menu commands: the whole
// set is replaced by every render, and a press queues the bound command id
// for delivery. Lock order: the binding list, then the Delivery record.

#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "platform/global_shortcuts.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

struct GlobalShortcutBinding {
    std::string id;
    std::string accelerator;
};

// The hot keys registered now with their command ids, in registration
// order; created empty by `install`.
struct GlobalBindings {
    base::Guarded<std::vector<std::pair<platform::HotKey, std::string>>> pairs;
};

// Replaces the registered hot keys by those of `bindings` that parse and
// register ("Global shortcuts unavailable" without the state or with its
// lock poisoned); the others are one line each on standard error.
Status sync_global_shortcuts(const shell::AppHandle& app, const std::vector<GlobalShortcutBinding>& bindings);
// The global-shortcut service's handler: presses of a bound hot key queue
// its id, unless an update is required.
void on_global_shortcut(const shell::AppHandle& app, const platform::HotKey& key, bool pressed);

}  // namespace wynd::menu
