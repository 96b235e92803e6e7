#pragma once
// The global-shortcut facility: system-wide hot keys that reach the
// application while another one is in front. A hot key is a parsed
// accelerator of the menus facility; two are equal when their modifiers and
// key are.
//
// The desktop the application runs on provides it
// (shell::Facilities::global_shortcuts); modules reach it through the
// application handle. Every member runs on the main thread; the event
// callback is called there. A desktop without global shortcuts refuses to
// register one.

#include <functional>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "platform/menus.hpp"

namespace wynd::platform {

using HotKey = Accelerator;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    std::optional<HotKey> parse(std::string_view accelerator) const { return parse_accelerator(accelerator); }
    // Fails when an equal hot key is registered already, or the desktop
    // cannot take it (another application holds it).
    virtual Status register_hot_key(const HotKey& key) {
        (void)key;
        return base::fail("This desktop has no global shortcuts.");
    }
    virtual Status unregister_hot_key(const HotKey& key) {
        (void)key;
        return base::fail("The hot key is not registered.");
    }
    // `handler` hears presses (true) and, where the desktop reports them,
    // releases (false) of registered hot keys (replaces the previous one).
    virtual void on_event(std::function<void(const HotKey& key, bool pressed)> handler) { (void)handler; }
};

}  // namespace wynd::platform
