#include "interface/wynd_window/main_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/relaunch/pending_focus.hpp"
#include "base/log.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "interface/acknowledgements/shown.hpp"
#include "interface/links/links.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/presence.hpp"
#include "observation/presence_telemetry/presence.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/glass.hpp"
#include "runtime/boot_state.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/state.hpp"

namespace wynd::wynd_window {
namespace {

constexpr std::string_view LABEL = "window";
constexpr std::uint32_t BACKGROUND = 0x1E1E21;

// The canvas pane's page bridge: one update object, routed by its mode.
constexpr std::string_view PANE_BRIDGE =
    "window.__WYND_MARLO_PANE__=function(update){"
    "if(update&&update.mode==='focus')"
    "return window.__WYND_INVOKE__('marlo_pane_focus',{session:update.session,nodeId:update.nodeId});"
    "if(update&&update.mode==='still')"
    "return window.__WYND_INVOKE__('marlo_pane_still',{session:update.session});"
    "return window.__WYND_INVOKE__('marlo_pane_update',{update:update});};";

bool lantern_inactive(const shell::AppHandle& app) { return skin::current(app) || skin::TRANSITIONING.load(); }

bool refused() { return newer_store::in_refused_state(); }

void eval_or_log(const shell::WebviewWindow& window, std::string_view event, std::string_view failure) {
    auto done = window.eval("window.dispatchEvent(new Event('" + std::string(event) + "'));");
    if (!done) base::log_failure(std::string(failure) + done.error());
}

}  // namespace

WindowSize window_size(const std::vector<platform::Screen>& screens) {
    if (screens.empty()) return {};
    const auto& primary = screens.front();
    if (!(primary.scale > 0) || !std::isfinite(primary.scale)) {
        std::fputs("Wynd's primary screen has no usable scale factor.\n", stderr);
        std::abort();
    }
    // The frame is in points already: the physical size over the scale.
    const double lw = primary.frame.width, lh = primary.frame.height;
    const double bw = std::min(lw, 1200.0), bh = std::min(lh, 600.0);
    return {std::max(bw, std::min(0.9 * lw, 1440.0)), std::max(bh, std::min(0.9 * lh, 900.0)), bw, bh};
}

std::string page_script(std::string_view shared_script) {
    std::string script(shared_script);
    script += PANE_BRIDGE;
    script += "window.__WYND_RENDER_FRAME__={identity:";
    script += IDENTITY_JSON;
    script += ",read:function(){return window.__WYND_INVOKE__('render_frame_identity');}"
              ",focus:function(displayId,kind){return window.__WYND_INVOKE__('focus_render_frame',"
              "{displayId:displayId,kind:kind});}"
              ",displayFacts:function(){return window.__WYND_INVOKE__('display_facts');}};";
    return script;
}

Status build(const shell::AppHandle& app) {
    const auto size = window_size(app.facilities().screens.list());
    std::string shared;
    {
        auto held = app.state<displays::Displays>().script.lock();
        if (!held) return base::fail("Display registry unavailable");
        shared = **held;
    }
    shell::WindowConfig config;
    config.label = LABEL;
    config.url = app.page_url("/window.html");
    config.title = "Wynd";
    config.frame = {0, 0, size.width, size.height};
    config.min_size = shell::Frame{0, 0, size.min_width, size.min_height};
    // The desktop has no application-wide menu bar: the main window carries it.
    config.menu_bar = true;
    config.centered = true;
    config.visible = false;
    config.focused = false;
    config.persistent_data = true;
    if (auto data = app.folder(shell::Folder::data)) config.website_data_folder = (*data / "website-data").string();
    config.transparent = islands::glass::enabled();
    if (!config.transparent) config.background = BACKGROUND;
    config.init_scripts = {page_script(shared)};
    skin::attach_interface_handlers(app, config);
    auto created = app.create_window(std::move(config));
    if (!created) return base::fail(created.error());
    health::on_built(app);
    return base::ok();
}

Status precreate(const shell::AppHandle& app) {
    if (lantern_inactive(app) || app.get_webview_window(LABEL)) return base::ok();
    return build(app);
}

Status show(const shell::AppHandle& app, bool focus) {
    if (refused()) return base::ok();
    auto window = app.get_webview_window(LABEL);
    if (!window) {
        if (auto built = build(app); !built) return built;
        window = app.get_webview_window(LABEL);
        if (!window) return base::fail("The window window no longer exists.");
    }
    auto minimized = app.facilities().activity.window_minimized(LABEL);
    if (!minimized) return base::fail(minimized.error());
    auto visible = window->is_visible();
    if (!visible) return base::fail(visible.error());
    bool show_it = !*visible, focus_step = true;
    if (*minimized) {
        if (auto back = window->unminimize(); !back) return back;
    } else if (*visible) {
        focus_step = false;
    }
    if (show_it) {
        if (!FIRST_SHOWN.exchange(true)) {
            health::on_first_shown();
            base::log_boot_phase("window_shown");
        }
        if (auto shown = window->show(); !shown) return shown;
        (void)window->eval("window.dispatchEvent(new Event('wynd:marlo-window-shown'));");
    }
    if (focus_step) {
        const bool pending = relaunch::PENDING_FOCUS.exchange(false);
        if (focus || pending) {
            if (auto focused = window->set_focus(); !focused) return focused;
        }
    }
    menu::sync_fullscreen_menu(app);
    presence_telemetry::note(app, std::string(LABEL));
    return base::ok();
}

Status hide(const shell::AppHandle& app) {
    auto window = app.get_webview_window(LABEL);
    if (!window) {
        presence_telemetry::note(app, std::string(LABEL));
        return base::ok();
    }
    auto visible = window->is_visible();
    if (!visible) return base::fail(visible.error());
    if (*visible) {
        // A visible window first loses its canvas pane.
        marlo_pane::mac::close(app);
        if (auto hidden = window->hide(); !hidden) return hidden;
    }
    menu::sync_fullscreen_menu(app);
    presence_telemetry::note(app, std::string(LABEL));
    return base::ok();
}

Status focus(const shell::AppHandle& app) {
    if (refused()) return base::ok();
    if (lantern_inactive(app)) return base::fail("Lantern is not active");
    if (defer_window_show(app, true)) return base::ok();
    if (auto shown = show(app, true); !shown) return shown;
    relaunch::PENDING_FOCUS.store(false);
    if (auto window = app.get_webview_window(LABEL)) return window->set_focus();
    return base::ok();
}

Status reload(const shell::AppHandle& app) {
    auto window = app.get_webview_window(LABEL);
    if (!window) return base::ok();
    // The canvas pane goes down before the page loads again.
    marlo_pane::mac::close(app);
    health::on_reloading(app);
    return window->reload();
}

void close_requested(const shell::AppHandle& app) {
    if (acknowledgements::SHOWN.exchange(false)) {
        if (auto window = app.get_webview_window(LABEL)) {
            auto closed = window->eval("window.dispatchEvent(new Event('wynd:acknowledgements-close'));");
            if (closed) return;
            base::log_failure("Wynd could not close its acknowledgements: " + closed.error());
        }
    }
    if (auto hidden = hide(app); !hidden) base::log_failure("Wynd could not hide its window: " + hidden.error());
    auto target = app.get_webview_window("overlay");
    if (!target) target = app.get_webview_window("main");
    if (!target) return;
    eval_or_log(*target, "wynd:window-close", "Wynd could not report its window closing: ");
}

void on_destroyed(const shell::AppHandle& app) {
    forget_presence();
    health::on_destroyed(app);
    links::page_loading(app, std::string(LABEL));
}

void tell_page(const shell::AppHandle& app, std::string_view event) {
    // Posted from other threads, never waited for: the window observer tells
    // the page and must not wait on the main thread, which may be stopping it.
    auto tell = [app, script = "window.dispatchEvent(new Event('" + std::string(event) + "'));"] {
        if (auto window = app.get_webview_window(LABEL)) (void)window->eval(script);
    };
    if (app.is_main_thread()) tell();
    else (void)app.run_on_main_thread(std::move(tell));
}

Status window_set_open(const shell::AppHandle& app, const std::string& caller, bool open, std::optional<bool> focus) {
    if (lantern_inactive(app)) return base::fail("Lantern is not active");
    auto identity = displays::render_frame_identity(app, caller);
    if (!identity) return base::fail(identity.error());
    if (!identity->is_leader) return base::fail("Only the current leader can open or close Window");
    if (open) {
        const bool with_focus = focus.value_or(true);
        if (defer_window_show(app, with_focus)) return base::ok();
        return show(app, with_focus);
    }
    cancel_deferred_window_show(app);
    if (auto hidden = hide(app); !hidden) return hidden;
    if (relaunch::PENDING_FOCUS.exchange(false)) {
        auto* visibility = app.try_state<displays::visibility::Visibility>();
        if ((!visibility || visibility->visible.load()) && !defer_overlay_focus(app))
            (void)displays::focus_overlay(app);
    }
    return base::ok();
}

}  // namespace wynd::wynd_window
