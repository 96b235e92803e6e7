#include "overlay/displays/displays.hpp"

#include "app/relaunch/pending_focus.hpp"
#include "base/hook.hpp"
#include "base/log.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/presence_telemetry/presence.hpp"
#include "overlay/islands/islands.hpp"
#include "overlay/islands/platform.hpp"
#include "runtime/boot_state.hpp"
#include "runtime/desktop.hpp"
#include "runtime/interface_switch.hpp"
#include "runtime/refusal.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::displays {
namespace {

using PageLoading = std::function<void(const shell::AppHandle&, const std::string& label)>;

base::Hook<PageLoading>& page_loading_hook() {
    static base::Hook<PageLoading> hook{[](const shell::AppHandle&, const std::string&) {}};
    return hook;
}

}  // namespace

void set_page_loading_hook(PageLoading hook) { page_loading_hook().install(std::move(hook)); }
namespace {

Result<registry::Registry> copy_registry(const shell::AppHandle& app) {
    auto held = lock_registry(app);
    if (!held) return std::unexpected(held.error());
    return **held;
}

const islands::geometry::Display* find_display(const registry::Registry& registry) {
    return registry.overlay_display();
}

// Builds the hidden `overlay` frame on `display` with the identity of `next`.
Status build_overlay(const shell::AppHandle& app, const registry::Registry& next,
                     const islands::geometry::Display& display, const std::string& bootstrap) {
    auto identity = next.identity();
    if (!identity) return base::fail("No display is connected");
    std::string script;
    try {
        script = overlay_script(bootstrap, *identity);
    } catch (const std::exception& error) {
        return base::fail(error.what());
    }
    shell::WindowConfig config;
    config.label = "overlay";
    config.title = app.product_name();
    config.url = app.page_url("/overlay.html");
    config.frame = {0, 0, display.bounds.width, display.bounds.height};
    config.visible = false;
    config.focused = false;
    config.resizable = false;
    config.decorations = false;
    config.transparent = true;
    config.desktop_overlay = true;
    config.always_on_top = false;
    config.init_scripts = {std::move(script)};
    interface_switch().attach_interface_handlers(app, config);
    // The handler lives in the application's own table: it holds the
    // application weakly so that it can still go away.
    config.page_load_handler = [weak = std::weak_ptr<shell::AppCore>(app.core())](const std::string& label,
                                                                                  const shell::PageLoadEvent& event) {
        if (event.phase != shell::PageLoadEvent::Phase::started) return;
        auto core = weak.lock();
        if (!core) return;
        shell::AppHandle app(std::move(core));
        // The status-item menu's render goes with the page that made it.
        page_loading_hook().get()(app, label);
        islands::page_loading(app, label);
    };
    auto window = app.create_window(std::move(config));
    if (!window) return base::fail(window.error());
    Status prepared = islands::platform::ignore_input(app, "overlay");
    if (prepared) {
        auto floated = macos::set_floating(app, "overlay", true);
        if (!floated) prepared = std::unexpected(floated.error());
    }
    if (!prepared) {
        (void)window->close();
        return prepared;
    }
    return base::ok();
}

}  // namespace

bool store_hold() { return newer_store::refused().has_value() && !newer_store::COPY.load(); }

Status install(const shell::AppHandle& app, const std::string& script) {
    if (app.try_state<visibility::Visibility>() == nullptr) app.manage<visibility::Visibility>(true);
    app.manage<Displays>();
    if (auto held = app.state<Displays>().script.lock()) **held = script;
    if (auto observed = macos::observe(app); !observed) return observed;
    return reconcile(app);
}

Status reconcile(const shell::AppHandle& app) {
    if (interface_switch().is_active(app)) return fit_main_to_primary(app);
    if (update_enforcement::is_blocked(app) || interface_switch().transitioning()) return base::ok();
    if (interface_switch().current(app)) return base::ok();
    return reconcile_frames(app);
}

Status reconcile_frames(const shell::AppHandle& app) {
    auto listed = macos::displays(app);
    if (!listed) return std::unexpected(listed.error());
    if (listed->empty()) return base::ok();
    auto old = copy_registry(app);
    if (!old) return std::unexpected(old.error());
    registry::Registry next = old->update(std::move(*listed));
    std::string bootstrap;
    if (auto held = app.state<Displays>().script.lock()) bootstrap = **held;
    else return base::fail("Display registry unavailable");
    const auto* display = find_display(next);
    if (display == nullptr) return base::fail("No display is connected");
    auto overlay = app.get_webview_window("overlay");
    if (!overlay) {
        if (auto built = build_overlay(app, next, *display, bootstrap); !built) return built;
        overlay = app.get_webview_window("overlay");
        if (!overlay) return base::fail("The overlay is unavailable");
    }
    if (auto sized = commit_then_size(app, *overlay, *old, next); !sized) return sized;
    publish_topology(app, *overlay, next);
    return base::ok();
}

Status commit_then_size(const shell::AppHandle& app, const shell::WebviewWindow& overlay,
                        const registry::Registry& old, const registry::Registry& next) {
    const auto* display = find_display(next);
    if (display == nullptr) return base::fail("No display is connected");
    const auto bounds = display->bounds;
    {
        auto held = lock_registry(app);
        if (!held) return std::unexpected(held.error());
        **held = next;
    }
    auto sized = macos::size_render_frame(app, overlay.label(), bounds);
    if (!sized) {
        if (auto held = lock_registry(app)) **held = old;
        return sized;
    }
    return base::ok();
}

namespace {

// The window observer splits windows by these displays.
void tell_window_observer(const std::vector<islands::geometry::Display>& displays) {
    app_windows::DisplayCache listed;
    listed.reserve(displays.size());
    for (const auto& display : displays) {
        const auto& b = display.bounds;
        listed.emplace_back(display.id, app_windows::Bounds{b.x, b.y, b.width, b.height});
    }
    app_windows::set_displays(std::move(listed));
}

}  // namespace

void publish_topology(const shell::AppHandle& app, const shell::WebviewWindow& overlay,
                      const registry::Registry& registry) {
    auto identity = registry.identity();
    if (!identity) return;
    tell_window_observer(registry.displays);
    islands::topology(app, registry.displays, {{"overlay", identity->display_id}});
    if (auto published = publish(overlay, *identity); !published)
        base::write_stderr("Wynd could not publish the overlay's display: " + published.error() + "\n");
    if (is_runtime_starting(app) || store_hold()) return;
    if (auto shown = visibility::apply(overlay, visibility::wanted(app)); !shown)
        base::write_stderr("Wynd could not show the overlay: " + shown.error() + "\n");
}

std::string identity_script(const registry::RenderFrameIdentity& identity) {
    const std::string json = registry::Json(identity).dump();
    return "window.__WYND_RENDER_FRAME__.identity=" + json +
           ";window.dispatchEvent(new CustomEvent('wynd:render-frame',{detail:" + json + "}));";
}

std::string overlay_script(const std::string& bootstrap, const registry::RenderFrameIdentity& identity) {
    const std::string json = registry::Json(identity).dump();
    return bootstrap + "window.__WYND_MARLO_PANE_AVAILABLE__=true;" +
           "window.__WYND_RENDER_FRAME__={identity:" + json +
           ",read:function(){return window.__WYND_INVOKE__('render_frame_identity',{});}"
           ",focus:function(displayId,kind){return window.__WYND_INVOKE__('focus_render_frame',"
           "{displayId:displayId,kind:kind});}"
           ",move:function(displayId){return window.__WYND_INVOKE__('render_frame_move',{displayId:displayId});}"
           ",displayFacts:function(){return window.__WYND_INVOKE__('display_facts',{});}};";
}

Status publish(const shell::WebviewWindow& frame, const registry::RenderFrameIdentity& identity) {
    std::string script;
    try {
        script = identity_script(identity);
    } catch (const std::exception& error) {
        return base::fail(error.what());
    }
    return frame.eval(std::move(script));
}

Status fit_main_to_primary(const shell::AppHandle& app) {
    auto listed = macos::displays(app);
    if (!listed) return std::unexpected(listed.error());
    if (listed->empty()) return base::ok();
    auto main = app.get_webview_window("main");
    if (!main) return base::ok();
    const auto primary = listed->front();
    if (auto sized = macos::size_render_frame(app, "main", primary.bounds); !sized) return sized;
    // `main` covers the primary display alone, so that is all the window
    // observer and the islands are told of.
    tell_window_observer({primary});
    islands::topology(app, {primary}, {{"main", primary.id}});
    if (auto* state = app.try_state<islands::Islands>()) {
        if (auto held = state->lock()) islands::refresh(app, **held);
    }
    (void)visibility::apply(*main, true);
    return base::ok();
}

Status set_script(const shell::AppHandle& app, const std::string& script) {
    auto* state = app.try_state<Displays>();
    if (state == nullptr) return base::fail("Display registry unavailable");
    auto held = state->script.lock();
    if (!held) return base::fail("Display registry unavailable");
    **held = script;
    return base::ok();
}

Status reset(const shell::AppHandle& app) {
    if (app.try_state<islands::Islands>() != nullptr) {
        if (auto held = islands::lock_or_give_up(app)) **held = islands::Host{};
    }
    if (auto* state = app.try_state<visibility::Visibility>()) state->visible.store(true);
    auto held = lock_registry(app);
    if (!held) return std::unexpected(held.error());
    **held = registry::Registry{};
    return base::ok();
}

Status render_frame_move(const shell::AppHandle& app, const std::string& label, const std::string& display_id) {
    if (label != "overlay" || interface_switch().current(app) || interface_switch().transitioning())
        return base::fail("Only Lantern's overlay moves between displays");
    auto old = copy_registry(app);
    if (!old) return std::unexpected(old.error());
    auto next = old->move_to(display_id);
    if (!next) return base::fail("Display is no longer connected");
    if (next->revision == old->revision) return base::ok();
    auto overlay = app.get_webview_window("overlay");
    if (!overlay) return base::fail("The overlay is unavailable");
    if (auto sized = commit_then_size(app, *overlay, *old, *next); !sized) return sized;
    Status published = base::ok();
    if (auto identity = next->identity()) published = publish(*overlay, *identity);
    // The islands follow the frame even when its page missed the identity,
    // so the frame takes no clicks where it draws nothing.
    islands::frame_moved(app, display_id);
    return published;
}

Status focus_render_frame(const shell::AppHandle& app, registry::RenderFrameKind kind, FocusWindow focus_window) {
    if (kind == registry::RenderFrameKind::window) return focus_window(app);
    if (defer_overlay_focus(app)) return base::ok();
    return focus_overlay(app);
}

Status focus_overlay(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app) || store_hold()) return base::ok();
    auto overlay = app.get_webview_window("overlay");
    if (!overlay) return base::fail("The overlay is unavailable");
    if (auto restored = overlay->unminimize(); !restored) return restored;
    if (auto focused = overlay->set_focus(); !focused) return focused;
    relaunch::PENDING_FOCUS.store(false);
    (void)app.show_application();
    return base::ok();
}

Result<base::Guarded<registry::Registry>::Guard> lock_registry(const shell::AppHandle& app) {
    auto* state = app.try_state<Displays>();
    if (state == nullptr) return base::fail("Display registry unavailable");
    auto held = state->registry.lock();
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
        relaunch::PENDING_FOCUS.store(false);
        cancel_deferred_overlay_activation(app);
    }
    if (is_runtime_starting(app) || store_hold()) return base::ok();
    Status kept = base::ok();
    for (const auto& label : app.window_labels()) {
        if (label == "window") continue;
        if (auto window = app.get_webview_window(label)) {
            if (auto applied = apply(*window, visible); !applied) kept = applied;
        }
    }
    islands::visibility_changed(app);
    return kept;
}

Status apply(const shell::WebviewWindow& window, bool visible) {
    auto core = window.core().lock();
    if (!core) return base::fail("The window " + window.label() + " no longer exists.");
    const shell::AppHandle app(core);
    if (!visible) {
        if (auto ignored = islands::platform::ignore_input(app, window.label()); !ignored) return ignored;
    }
    auto shown = window.is_visible();
    if (!shown) return std::unexpected(shown.error());
    if (*shown != visible) {
        auto changed = visible ? window.show() : window.hide();
        if (!changed) return changed;
    }
    presence_telemetry::note(app, window.label());
    return window.eval(std::string("window.dispatchEvent(new CustomEvent('wynd:visibility',{detail:") +
                       (visible ? "true" : "false") + "}));");
}

}  // namespace wynd::displays::visibility
