#include "main/startup/quit_restart.hpp"

#include <thread>

#include "app/relaunch/restart.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "main/startup/activate.hpp"
#include "observation/app_windows/observer.hpp"
#include "permissions/screen_recording/report.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lines.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/history_copy.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd {
namespace {

constexpr auto kBusyStep = std::chrono::milliseconds(100);

// Abandons a scheduled restart: it owned `preparing`, so that is freed too.
void abandon_scheduled(Desktop& desktop, Restart& restart) {
    if (restart.scheduled.exchange(false)) desktop.preparing.store(false);
}

void start_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        base::write_stderr("failed to spawn thread\n");
        std::abort();
    }
}

// Stops the runtime and its tree; a history copy it ran over goes with it.
void stop_runtime(const shell::AppHandle& app) {
    if (auto stopped = update_enforcement::stop_work(app); !stopped) update_enforcement::log(app, stopped.error());
    newer_store::discard_history_copy();
}

}  // namespace

void quit_app(const shell::AppHandle& app) {
    auto& desktop = app.state<Desktop>();
    auto& restart = app.state<Restart>();
    desktop.quit_requested.store(true);
    abandon_scheduled(desktop, restart);
    while (desktop.preparing.exchange(true)) {
        if (desktop.exited.load()) return;
        base::default_clock().sleep_for(kBusyStep);
        // A restart that took `preparing` just before we looked may set its
        // scheduled flag only now; abandon it here too rather than wait for
        // the runtime to become idle.
        abandon_scheduled(desktop, restart);
    }
    if (desktop.exited.load()) return;
    wynd_window::health::prepare_shutdown(app);
    stop_runtime(app);
    if (auto installed = updater::install_downloaded(app); !installed) {
        update_enforcement::log(app, "update on quit failed: " + installed.error());
    }
    desktop.exited.store(true);
    app.exit(0);
}

Result<shell::Json> schedule_app_restart(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    auto& restart = app.state<Restart>();
    auto& desktop = app.state<Desktop>();
    const shell::Json reply = {{"scheduled", true}};
    if (restart.scheduled.load()) return reply;
    if (desktop.preparing.exchange(true)) return base::fail("Wynd is already preparing to quit or update.");
    restart.scheduled.store(true);
    screen_recording::report(app, "restart");

    Status written = base::fail("Cannot reach the runtime.");
    {
        auto slot = desktop.host.lock();
        if (slot && **slot) {
            written = (**slot)->write(RESTART_WHEN_IDLE_LINE);
            if (!written) written = base::fail("Cannot schedule restart.");
        }
    }
    if (!written) {
        abandon_scheduled(desktop, restart);
        return base::fail(written.error());
    }
    return reply;
}

void restart_ready(const shell::AppHandle& app) {
    auto* restart = app.try_state<Restart>();
    auto* desktop = desktop_of(app);
    if (restart == nullptr || desktop == nullptr || !restart->scheduled.exchange(false)) return;
    desktop->restarting.store(true);
    wynd_window::health::prepare_shutdown(app);
    std::optional<Host> previous;
    if (auto slot = desktop->host.lock()) previous = desktop->replace_host(*slot, std::nullopt);
    previous.reset();  // kills and reaps the runtime
    newer_store::discard_history_copy();
    app_windows::stop();
    if (auto installed = updater::install_downloaded(app); !installed) {
        update_enforcement::log(app, "update on restart failed: " + installed.error());
    }
    relaunch::restart(app);
}

void restart_failed(const shell::AppHandle& app) {
    auto* restart = app.try_state<Restart>();
    auto* desktop = desktop_of(app);
    if (restart == nullptr || desktop == nullptr || !restart->scheduled.exchange(false)) return;
    desktop->preparing.store(false);
    auto target = app.get_webview_window("overlay");
    if (!target) target = app.get_webview_window("main");
    if (!target) return;
    const std::string script = "window.dispatchEvent(new CustomEvent('wynd:notice', {detail:" +
                               shell::Json(kRestartNotice).dump() + "}))";
    (void)target->eval(script);
    (void)target->set_focus();
}

void restart_app_from_recovery(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) {
        (void)update_enforcement::show_recovery(app);
        return;
    }
    start_thread([app] {
        auto& desktop = app.state<Desktop>();
        auto& restart = app.state<Restart>();
        abandon_scheduled(desktop, restart);
        for (;;) {
            if (!desktop.preparing.exchange(true)) {
                if (update_enforcement::is_blocked(app)) {
                    desktop.preparing.store(false);
                    (void)update_enforcement::show_recovery(app);
                    return;
                }
                if (desktop.exited.load() || desktop.quit_requested.load()) {
                    desktop.preparing.store(false);
                    return;
                }
                break;
            }
            if (desktop.exited.load() || desktop.quit_requested.load()) return;
            if (update_enforcement::is_blocked(app)) {
                (void)update_enforcement::show_recovery(app);
                return;
            }
            base::default_clock().sleep_for(kBusyStep);
        }
        desktop.restarting.store(true);
        wynd_window::health::prepare_shutdown(app);
        start_thread([app] { screen_recording::report(app, "restart"); });
        stop_runtime(app);
        app_windows::stop();
        if (auto installed = updater::install_downloaded(app); !installed) {
            update_enforcement::log(app, "update on restart failed: " + installed.error());
        }
        relaunch::restart(app);
    });
}

Lifecycle app_lifecycle() {
    return Lifecycle{
        .quit = quit_app,
        .schedule_restart = schedule_app_restart,
        .restart_from_recovery = restart_app_from_recovery,
        .activate = bring_app_forward,
    };
}

}  // namespace wynd
