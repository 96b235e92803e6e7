#include "displays/displays.hpp"

#include "main/startup/boot_state.hpp"
#include "main/startup/activate.hpp"
#include "main/runtime/desktop.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"

namespace wynd::displays {

Status install(const shell::AppHandle& app, const std::string& script) {
    app.manage<Registry>();
    if (auto held = app.state<Registry>().script.lock()) **held = script;
    return open_overlay(app);
}

Status set_script(const shell::AppHandle& app, const std::string& script) {
    auto* registry = app.try_state<Registry>();
    if (registry == nullptr) return base::fail("Display registry unavailable");
    if (auto held = registry->script.lock()) **held = script;
    return base::ok();
}

Status open_overlay(const shell::AppHandle& app) {
    if (app.get_webview_window("overlay")) return base::ok();
    auto* registry = app.try_state<Registry>();
    if (registry == nullptr) return base::fail("Display registry unavailable");
    std::string script;
    if (auto held = registry->script.lock()) script = **held;
    shell::WindowConfig config;
    config.label = "overlay";
    config.title = app.product_name();
    config.url = app.page_url("/overlay.html");
    config.visible = false;
    config.decorations = false;
    config.transparent = true;
    config.always_on_top = true;
    config.skip_taskbar = true;
    config.init_scripts = {script};
    auto window = app.create_window(std::move(config));
    if (!window) return base::fail(window.error());
    return base::ok();
}

Status focus_overlay(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail("The overlay is unavailable");
    auto overlay = app.get_webview_window("overlay");
    if (!overlay) return base::fail("The overlay is unavailable");
    if (auto focused = overlay->set_focus(); !focused) return focused;
    activate_app(app);
    return base::ok();
}

namespace macos {
void stop() {}
}  // namespace macos

}  // namespace wynd::displays

namespace wynd::displays::visibility {

bool wanted(const shell::AppHandle& app) {
    const auto* state = app.try_state<Visibility>();
    return state == nullptr || state->visible.load();
}

Status set_visible(const shell::AppHandle& app, bool visible) {
    if (auto* state = app.try_state<Visibility>()) state->visible.store(visible);
    if (!visible) {
        cancel_deferred_overlay_activation(app);
    }
    if (is_runtime_starting(app)) return base::ok();
    for (const auto& label : app.window_labels()) {
        if (label == "window") continue;
        if (auto window = app.get_webview_window(label)) {
            if (auto applied = apply(*window, visible); !applied) return applied;
        }
    }
    return base::ok();
}

Status apply(const shell::WebviewWindow& window, bool visible) {
    auto changed = visible ? window.show() : window.hide();
    if (!changed) return changed;
    return window.eval(std::string("window.dispatchEvent(new CustomEvent('wynd:visibility',{detail:") +
                       (visible ? "true" : "false") + "}));");
}

}  // namespace wynd::displays::visibility
