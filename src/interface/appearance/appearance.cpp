#include "interface/appearance/appearance.hpp"

#include <memory>
#include <vector>

#include "base/log.hpp"
#include "shell/app.hpp"

namespace wynd::appearance {

Result<shell::Json> appearance_read(const shell::AppHandle& app) {
    auto held = app.state<Resolved>().name.lock();
    if (!held) return base::fail("Appearance unavailable");
    const auto& name = **held;
    return name ? shell::Json(*name) : shell::Json(nullptr);
}

Status appearance_set(const shell::AppHandle& app, const std::string& value) {
    platform::ThemeChoice choice;
    if (value == "light") choice = platform::ThemeChoice::light;
    else if (value == "dark") choice = platform::ThemeChoice::dark;
    else if (value == "system") choice = platform::ThemeChoice::system;
    else return base::fail("Unknown appearance: " + value);
    app.facilities().theme.choose(choice);
    return base::ok();
}

void publish(const shell::AppHandle& app, std::string_view name) {
    auto& resolved = app.state<Resolved>();
    {
        auto held = resolved.name.lock();
        if (!held) return;
        if (**held == name) return;
        **held = std::string(name);
    }
    const std::string script =
        "window.dispatchEvent(new CustomEvent('wynd:appearance',{detail:'" + std::string(name) + "'}));";
    for (const auto& label : app.window_labels()) {
        auto window = app.get_webview_window(label);
        if (!window) continue;
        if (auto told = window->eval(script); !told)
            base::log_failure("Wynd could not deliver its appearance to " + label + ": " + told.error());
    }
}

namespace macos {

std::string resolve(const shell::AppHandle& app) { return app.facilities().theme.dark() ? "dark" : "light"; }

Status install(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Wynd's appearance must be observed from the main thread");
    // Held weakly: the desktop keeps the observer for the life of the
    // application, which must still be able to end.
    std::weak_ptr<shell::AppCore> core = app.core();
    app.facilities().theme.on_change([core] {
        auto alive = core.lock();
        if (!alive) return;
        shell::AppHandle handle(alive);
        if (!handle.is_main_thread()) return;
        publish(handle, resolve(handle));
    });
    publish(app, resolve(app));
    return base::ok();
}

}  // namespace macos
}  // namespace wynd::appearance
