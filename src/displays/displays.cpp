#include "displays/displays.hpp"

#include "main/startup/boot_state.hpp"
#include "main/startup/activate.hpp"
#include "main/runtime/desktop.hpp"
#include "shell/app.hpp"
#include "skin/own_page.hpp"
#include "update_enforcement/enforcement.hpp"

namespace wynd::displays {

Status install(const shell::AppHandle& app, const std::string& script) {
    app.manage<Displays>();
    if (auto held = app.state<Displays>().script.lock()) **held = script;
    macos::observe_moves(app);
    return open_overlay(app);
}

Status set_script(const shell::AppHandle& app, const std::string& script) {
    auto* state = app.try_state<Displays>();
    if (state == nullptr) return base::fail("Display registry unavailable");
    auto held = state->script.lock();
    if (!held) return base::fail("Display registry unavailable");
    **held = script;
    return base::ok();
}

Status open_overlay(const shell::AppHandle& app) {
    if (app.get_webview_window("overlay")) return base::ok();
    auto* state = app.try_state<Displays>();
    if (state == nullptr) return base::fail("Display registry unavailable");
    std::string script;
    if (auto held = state->script.lock()) script = **held;
    else return base::fail("Display registry unavailable");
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
    skin::attach_interface_handlers(app, config);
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

Result<base::Guarded<registry::Registry>::Guard> lock_registry(const shell::AppHandle& app) {
    auto held = app.state<Displays>().registry.lock();
    if (!held) return base::fail("Display registry unavailable");
    return std::move(*held);
}

Result<islands::geometry::Bounds> frame_bounds(const shell::AppHandle& app, const std::string& label) {
    if (label != "overlay") return base::fail("Not a Lantern frame");
    auto held = lock_registry(app);
    if (!held) return std::unexpected(held.error());
    const auto* display = (*held)->overlay_display();
    if (display == nullptr) return base::fail("No display is connected");
    return display->bounds;
}

std::optional<shell::WebviewWindow> leader_render_frame(const shell::AppHandle& app) {
    if (auto overlay = app.get_webview_window("overlay")) return overlay;
    return app.get_webview_window("main");
}

Result<registry::RenderFrameIdentity> render_frame_identity(const shell::AppHandle& app, const std::string& label) {
    if (label == "overlay") {
        auto held = lock_registry(app);
        if (!held) return std::unexpected(held.error());
        auto identity = (*held)->identity();
        if (!identity) return base::fail("No display is connected");
        return *identity;
    }
    if (label == "window") return registry::window_identity();
    return base::fail("Not a Lantern frame");
}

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
