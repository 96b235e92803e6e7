#include "interface/menu/shortcuts.hpp"

#include "base/log.hpp"
#include "interface/menu/delivery.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::menu {

Status sync_global_shortcuts(const shell::AppHandle& app, const std::vector<GlobalShortcutBinding>& bindings) {
    auto* state = app.try_state<GlobalBindings>();
    if (!state) return base::fail("Global shortcuts unavailable");
    auto pairs = state->pairs.lock();
    if (!pairs) return base::fail("Global shortcuts unavailable");
    auto& service = app.facilities().global_shortcuts;
    for (const auto& [key, _] : std::exchange(**pairs, {})) (void)service.unregister_hot_key(key);
    for (const auto& binding : bindings) {
        auto key = service.parse(binding.accelerator);
        if (!key) {
            base::write_stderr("Wynd could not parse global shortcut " + binding.accelerator + "\n");
            continue;
        }
        if (auto registered = service.register_hot_key(*key); !registered) {
            base::write_stderr("Wynd could not register global shortcut " + binding.accelerator + ": " +
                               registered.error() + "\n");
            continue;
        }
        (*pairs)->emplace_back(*key, binding.id);
    }
    return base::ok();
}

void on_global_shortcut(const shell::AppHandle& app, const platform::HotKey& key, bool pressed) {
    if (!pressed) return;
    if (update_enforcement::is_blocked(app)) return;
    auto* state = app.try_state<GlobalBindings>();
    if (!state) return;
    auto pairs = state->pairs.lock();
    if (!pairs) return;
    for (const auto& [bound, id] : **pairs) {
        if (bound == key) {
            enqueue(app, std::string(id));
            return;
        }
    }
}

}  // namespace wynd::menu
