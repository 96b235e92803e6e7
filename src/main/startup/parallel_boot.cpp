#include "main/startup/parallel_boot.hpp"

#include <memory>
#include <thread>

#include "app/relaunch/pending_focus.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "base/log.hpp"
#include "interface/connections/running_apps.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/lantern.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "main/runtime/boot_panel_observer.hpp"
#include "main/startup/setup.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/presence_telemetry/presence.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "runtime/deferred_actions.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/newer_store/history_copy.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"

namespace wynd {
namespace {

bool quitting(const Desktop& desktop) {
    return desktop.quit_requested.load() || desktop.restarting.load() || desktop.exited.load();
}

// The boot ends without a runtime host or interface: a quit began, or an
// update is required.
void abandon_boot(const shell::AppHandle& app, Desktop& desktop, bool panel_shown) {
    (void)desktop.finish_boot();
    if (!quitting(desktop)) update_enforcement::start(app);
    if (panel_shown) startup_alert::dismiss_launch_progress();
}

void set_lantern_script(const shell::AppHandle& app, const Result<std::string>& prefix) {
    if (!prefix) return;
    const std::string script = lantern_script(app, *prefix);
    (void)displays::set_script(app, script);
    skin::set_default_script(app, script);
}

void run_action(const shell::AppHandle& app, const DeferredAction& action) {
    switch (action.kind) {
    case DeferredAction::Kind::show_window:
        if (update_enforcement::is_blocked(app) || skin::current(app) || skin::TRANSITIONING.load()) return;
        if (auto shown = wynd_window::show(app, action.focus); !shown) {
            base::log_failure("Wynd could not show its window: " + shown.error());
        }
        return;
    case DeferredAction::Kind::focus_overlay:
        if (auto focused = displays::focus_overlay(app); !focused) {
            base::log_failure("Wynd could not focus the overlay: " + focused.error());
        }
        return;
    case DeferredAction::Kind::activate_app:
        activate_app(app);
        return;
    }
}

}  // namespace

std::string runtime_ready_script(const std::string& connection_prefix) {
    return connection_prefix +
           "window.dispatchEvent(new CustomEvent('wynd:connection',{detail:window.__WYND_CONNECTION__}));"
           "window.dispatchEvent(new CustomEvent('wynd:runtime-ready',{detail:window.__WYND_CONNECTION__}));";
}

void spawn_parallel_waiter(const shell::AppHandle& app, PendingHost pending) {
    auto holder = std::make_shared<PendingHost>(std::move(pending));
    try {
        std::thread([app, holder] {
            BootPanelObserver observer([app](bool upgrading) {
                (void)app.run_on_main_thread([app, upgrading] {
                    auto* desktop = desktop_of(app);
                    if (update_enforcement::is_blocked(app) || (desktop != nullptr && quitting(*desktop))) return;
                    startup_alert::update_launch_progress(upgrading);
                });
            });
            auto result = std::move(*holder).wait([&observer](bool upgrading) { observer(upgrading); });
            const bool panel_shown = observer.ever_shown();
            auto shared = std::make_shared<Result<Host>>(std::move(result));
            auto posted = app.run_on_main_thread(
                [app, shared, panel_shown] { finish_parallel_boot(app, std::move(*shared), panel_shown); });
            if (!posted) base::log_failure("Wynd could not deliver runtime startup result: " + posted.error());
        }).detach();
    } catch (const std::system_error&) {
        base::write_stderr("failed to spawn thread\n");
        std::abort();
    }
}

void finish_parallel_boot(const shell::AppHandle& app, Result<Host> result, bool panel_shown) {
    Desktop& desktop = app.state<Desktop>();
    if (quitting(desktop) || update_enforcement::is_blocked(app)) {
        result = base::fail("");  // drops (kills) a ready host
        abandon_boot(app, desktop, panel_shown);
        return;
    }

    if (result) {
        base::log_boot_phase("sidecar_ready");
        const nlohmann::ordered_json migration = result->migration();
        const RuntimeConnection connection = result->connection().value_or(RuntimeConnection{});
        std::optional<Host> previous;
        bool installed = false;
        {
            auto slot = desktop.host.lock();
            // Tested again under the host lock: a quit that began meanwhile
            // never receives this host.
            if (slot && !quitting(desktop) && !update_enforcement::is_blocked(app)) {
                previous = desktop.replace_host(*slot, std::move(*result));
                installed = true;
            }
        }
        previous.reset();
        if (!installed) {
            result = base::fail("");
            abandon_boot(app, desktop, panel_shown);
            return;
        }
        set_lantern_script(app, connection_prefix(app, connection, migration));
        if (newer_store::COPY.load()) {
            push_to_lantern_views(app, newer_store::HISTORY_COPY_SCRIPT, false);
        }
        if (auto prefix = connection_prefix(app, connection, migration)) {
            push_to_lantern_views(app, runtime_ready_script(*prefix), true);
        }
        app_windows::start(app);
        connections::observe_running_apps(app);
        settle_parallel_boot(app, desktop, true, panel_shown);
        return;
    }

    const std::string failure = result.error();
    base::log_boot_phase("sidecar_failed");
    if (auto held = desktop.emergency.lock()) held->get().reset();
    if (newer_store::COPY.exchange(false)) {
        base::log_failure("Wynd could not open its copy of the history; showing the alert again.");
        // The waiter killed the copy's runtime; its folder goes once anything
        // that runtime started has exited too.
        newer_store::discard_history_copy();
    }
    if (newer_store::macos::show(app)) return;
    if (auto record = desktop.boot.lock()) (*record)->startup_error = failure;
    set_lantern_script(app, startup_error_prefix(failure));
    if (auto script = startup_error_eval(failure)) push_to_lantern_views(app, *script, false);
    settle_parallel_boot(app, desktop, false, panel_shown);
}

void settle_parallel_boot(const shell::AppHandle& app, Desktop& desktop, bool runtime_ready, bool panel_shown) {
    const DeferredSteps steps = desktop.finish_boot();
    const bool blocked = update_enforcement::is_blocked(app);
    auto finish = [&](bool start_enforcement) {
        if (start_enforcement) update_enforcement::start(app);
        if (panel_shown) startup_alert::dismiss_launch_progress();
    };
    if (quitting(desktop)) return finish(false);
    if (blocked || newer_store::in_refused_state()) return finish(true);
    if (skin::TRANSITIONING.load()) {
        if (runtime_ready) presence_telemetry::observe(app);
        return finish(true);
    }
    if (skin::current(app) || skin::has_staged_launch(app)) {
        if (runtime_ready) presence_telemetry::observe(app);
        const bool asked = skin::launch(app);
        if (skin::TRANSITIONING.load()) return finish(true);
        if ((asked && relaunch::PENDING_FOCUS.exchange(false)) || steps.activate) activate_app(app);
        return finish(true);
    }

    const bool visible = displays::visibility::wanted(app);
    if (auto overlay = app.get_webview_window("overlay"); !overlay) {
        if (auto opened = skin::open_default_ui(app); !opened) {
            base::log_failure("Wynd could not open the default UI: " + opened.error());
        }
    } else {
        if (auto applied = displays::visibility::apply(*overlay, visible); !applied) {
            base::log_failure("Wynd could not show the overlay: " + applied.error());
        }
        islands::visibility_changed(app);
    }
    skin::notify_saved_failure(app);
    if (runtime_ready) presence_telemetry::observe(app);
    for (const auto& action : deferred_action_list(steps, visible)) run_action(app, action);
    finish(true);
}

}  // namespace wynd
