#include "skin/switcher.hpp"

#include "displays/displays.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"

namespace wynd::skin {

Status install(const shell::AppHandle& app, const std::string& script) {
    app.manage<Switcher>();
    set_default_script(app, script);
    return base::ok();
}

void set_default_script(const shell::AppHandle& app, const std::string& script) {
    if (auto* switcher = app.try_state<Switcher>()) {
        if (auto held = switcher->default_script.lock()) **held = script;
    }
}

std::string default_script(const shell::AppHandle& app) {
    if (auto* switcher = app.try_state<Switcher>()) {
        if (auto held = switcher->default_script.lock()) return **held;
    }
    return {};
}

bool current(const shell::AppHandle&) { return false; }
bool has_staged_launch(const shell::AppHandle&) { return false; }

bool has_user_window(const shell::AppHandle& app) {
    for (const auto& label : app.window_labels()) {
        if (label != "wynd-keepalive") return true;
    }
    return false;
}

bool launch(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app) || TRANSITIONING.load()) return false;
    return open_default_ui(app).has_value();
}

void notify_saved_failure(const shell::AppHandle&) {}

Status open_default_ui(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    if (auto opened = displays::open_overlay(app); !opened) return opened;
    auto overlay = app.get_webview_window("overlay");
    if (!overlay) return base::fail("The overlay is unavailable");
    return displays::visibility::apply(*overlay, displays::visibility::wanted(app));
}

Status require_shell(const shell::AppHandle& app, const shell::WebviewWindow& webview) {
    auto url = webview.url();
    if (!url) return base::fail(url.error());
    if (!app.is_own_page(*url)) return base::fail("Only Wynd's own pages may use this bridge.");
    return base::ok();
}

}  // namespace wynd::skin
