#include "update_enforcement/services.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app_windows/observer.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "main/runtime/desktop.hpp"
#include "main/startup/quit_restart.hpp"
#include "quick_look/panel.hpp"
#include "release_grants/refresh.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"
#include "updater/install_state.hpp"

namespace wynd::update_enforcement {

void start(const shell::AppHandle& app) {
    // The check loop is built with update enforcement. Without an updater the
    // release grants still need settling: one refresher thread does that.
    if (updater::enabled()) return;
    if (!release_grants::start_refresher(app)) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

Status show_recovery(const shell::AppHandle& app) {
    auto result = app.run_on_main_thread_and_wait(
        [app]() -> Status {
            if (auto recovery = app.get_webview_window("update-recovery")) {
                (void)recovery->show();
                (void)recovery->set_focus();
            } else {
                shell::WindowConfig config;
                config.label = "update-recovery";
                config.title = app.product_name();
                config.url = app.page_url("/recovery.html");
                config.frame = {0, 0, 480, 360};
                auto created = app.create_window(std::move(config));
                if (!created) return base::fail(created.error());
            }
            for (const auto& label : app.window_labels()) {
                if (label == "update-recovery") continue;
                if (auto window = app.get_webview_window(label)) (void)window->hide();
            }
            return base::ok();
        },
        std::chrono::seconds(2));
    if (!result) return base::fail(result.error());
    return *result;
}

void quit_required_update(const shell::AppHandle& app) {
    if (is_blocked(app)) request_quit(app);
}

Status stop_work(const shell::AppHandle& app) {
    quick_look::panel::shutdown();
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return base::ok();
    std::optional<EmergencyHost> handle;
    {
        auto held = desktop->emergency.lock();
        if (!held) return base::fail("Cannot stop runtime.");
        handle = std::move(**held);
        held->get().reset();
    }
    if (!handle) return base::ok();
    std::thread watch = std::move(*handle).stop(is_blocked(app));
    std::thread observer([] { app_windows::stop(); });
    if (watch.joinable()) watch.join();
    observer.join();
    auto slot = desktop->host.lock();
    if (!slot) return base::fail("Runtime cleanup failed.");
    (void)desktop->replace_host(*slot, std::nullopt);
    return base::ok();
}

void log(const shell::AppHandle& app, std::string_view text) {
    base::write_stderr("Wynd updater: " + std::string(text) + "\n");
    const auto* enforcement = app.try_state<Enforcement>();
    if (enforcement == nullptr || enforcement->cache_path.empty()) return;
    const auto& cache = enforcement->cache_path;
    base::RotatingLog::Options options;
    options.limit = 1024 * 1024;
    options.file_mode = 0666;
    options.apply_umask = true;
    options.create_dirs = false;
    options.keep_open = false;
    base::RotatingLog file(cache.parent_path() / "update-diagnostics.log", options);
    file.append(std::to_string(base::unix_seconds(base::wall_now())) + " " + std::string(text) + "\n");
}

Status check_policy(const shell::AppHandle&) { return base::ok(); }

}  // namespace wynd::update_enforcement
