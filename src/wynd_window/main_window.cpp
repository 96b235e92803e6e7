#include "wynd_window/main_window.hpp"

#include "acknowledgements/shown.hpp"
#include "base/log.hpp"
#include "links/links.hpp"
#include "shell/app.hpp"
#include "skin/switcher.hpp"

namespace wynd::wynd_window {
namespace {

std::atomic<bool> shown_once{false};

Status build(const shell::AppHandle& app, bool visible) {
    shell::WindowConfig config;
    config.label = "window";
    config.title = app.product_name();
    config.url = app.page_url("/window.html");
    config.visible = visible;
    config.frame = {0, 0, 1100, 760};
    config.init_scripts = {skin::default_script(app)};
    skin::attach_interface_handlers(app, config);
    auto created = app.create_window(std::move(config));
    if (!created) return base::fail(created.error());
    return base::ok();
}

}  // namespace

Status precreate(const shell::AppHandle& app) {
    if (app.get_webview_window("window") || skin::current(app)) return base::ok();
    return build(app, false);
}

Status show(const shell::AppHandle& app, bool focus) {
    auto window = app.get_webview_window("window");
    if (!window) {
        if (auto built = build(app, false); !built) return built;
        window = app.get_webview_window("window");
        if (!window) return base::fail("The main window is unavailable.");
    }
    if (auto shown = window->show(); !shown) return shown;
    if (focus) (void)window->set_focus();
    if (!shown_once.exchange(true)) base::log_boot_phase("window_shown");
    return base::ok();
}

void close_requested(const shell::AppHandle& app) {
    auto window = app.get_webview_window("window");
    if (!window) return;
    if (acknowledgements::SHOWN.exchange(false)) {
        (void)window->eval("window.dispatchEvent(new Event('wynd:acknowledgements-close'));");
        return;
    }
    (void)window->hide();
}

Status focus(const shell::AppHandle& app) { return show(app, true); }

void on_destroyed(const shell::AppHandle& app) { links::page_loading(app, "window"); }

}  // namespace wynd::wynd_window

namespace wynd::wynd_window::health {

void prepare_shutdown(const shell::AppHandle&) { STOPPED.store(true); }

}  // namespace wynd::wynd_window::health
