#include "main/startup/setup.hpp"


#include <wynd/build_settings.hpp>

#include "app/channel_startup/lock.hpp"
#include "app/relaunch/pending_focus.hpp"
#include "app/startup_alert/launch_progress.hpp"
#include "base/log.hpp"
#include "context/context.hpp"
#include "context/dev_origin.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "exchange/native_attachments/references.hpp"
#include "interface/appearance/appearance.hpp"
#include "interface/connections/running_apps.hpp"
#include "interface/links/links.hpp"
#include "interface/menu/developer_grant.hpp"
#include "interface/menu/menu.hpp"
#include "interface/menu_bar/observe.hpp"
#include "interface/skin/release_grant.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/lantern.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "main/bootstrap/shared_bootstrap.hpp"
#include "main/runtime/launch.hpp"
#include "main/startup/identity_migration.hpp"
#include "main/startup/parallel_boot.hpp"
#include "main/startup/quit_restart.hpp"
#include "main/startup/run_events.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/network/online.hpp"
#include "observation/presence_telemetry/presence.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/experimental_ui.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "runtime/lifecycle.hpp"
#include "runtime/relay/relay.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/release_grants/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd {

std::string lantern_script(const shell::AppHandle& app, const std::string& prefix) {
    return lantern_bootstrap(shared_bootstrap(app, prefix));
}

namespace {

// The application's bundle identifier from the registry's stable entry, for
// the migration check.
MigrationFacts migration_facts(const shell::AppHandle& app) {
    MigrationFacts facts;
    const auto& registry = release_channel::registry();
    if (const auto channels = registry.find("channels"); channels != registry.end() && channels->is_object()) {
        if (const auto stable = channels->find("stable"); stable != channels->end() && stable->is_object()) {
            if (const auto id = stable->find("identifier"); id != stable->end() && id->is_string()) {
                facts.stable_identifier = id->get<std::string>();
            }
        }
    }
    facts.configured_identifier = app.bundle_identifier();
    if (auto home = app.folder(shell::Folder::home)) {
        facts.home = *home;
        facts.runtime_folder = runtime_data_folder(*home);
    }
    if (const auto retired = registry.find("retired"); retired != registry.end() && retired->is_object()) {
        std::vector<std::optional<std::string>> ids;
        for (const auto& [key, entry] : retired->items()) {
            const auto id = entry.is_object() ? entry.find("identifier") : entry.end();
            ids.push_back(entry.is_object() && id != entry.end() && id->is_string()
                              ? std::optional(id->get<std::string>())
                              : std::nullopt);
        }
        facts.retired = std::move(ids);
    }
    return facts;
}

// The activation rule after launching the saved interface.
void activate_after_launch(const shell::AppHandle& app, bool launched) {
    if (launched && !skin::TRANSITIONING.load() && relaunch::PENDING_FOCUS.exchange(false)) activate_app(app);
}

// Brings the interface up once the runtime's start is settled: the staged
// or current remote interface, else Lantern (and the dialog about a remote
// interface that failed before).
void open_interface(const shell::AppHandle& app) {
    if (skin::current(app) || skin::has_staged_launch(app)) return activate_after_launch(app, skin::launch(app));
    if (auto opened = skin::open_default_ui(app); !opened)
        base::log_failure("Wynd could not open the default UI: " + opened.error());
    skin::notify_saved_failure(app);
}

Status register_desktop(const shell::AppHandle& app, std::unique_ptr<Desktop> desktop) {
    std::shared_ptr<Desktop> shared(std::move(desktop));
    std::weak_ptr<Desktop> weak = shared;
    app.manage_shared<Desktop>(std::move(shared));
    // From the first step of a quit or restart on, launches handed over by
    // another launch of this copy are refused, and that launch starts in
    // this one's place once it has let go of the lock.
    channel_startup::set_ending_check(app, [weak] {
        const auto held = weak.lock();
        return !held || held->quit_requested.load() || held->restarting.load() || held->exited.load();
    });
    return base::ok();
}

Status blocking_boot(const shell::AppHandle& app, bool blocked) {
    startup_alert::LaunchProgress progress(base::default_clock(),
                                           [app](std::chrono::milliseconds d) { app.turn_loop_for(d); });
    std::optional<Host> ready;
    std::string failure;
    if (auto spawned = Host::spawn(app); !spawned) {
        failure = spawned.error();
    } else {
        auto waited = PendingHost(std::move(*spawned)).wait([&](bool updating) { progress.update(updating); });
        if (waited) {
            ready = std::move(*waited);
        } else {
            failure = waited.error();
        }
    }

    Result<std::string> prefix = base::fail("");
    if (ready) {
        base::log_boot_phase("sidecar_ready");
        prefix = connection_prefix(app, *ready->connection(), ready->migration());
    } else {
        base::log_boot_phase("sidecar_failed");
        prefix = startup_error_prefix(failure);
    }
    if (!prefix) {
        progress.close();
        return base::fail(prefix.error());
    }
    if (newer_store::in_refused_state()) progress.close();

    const bool runtime_ready = ready.has_value();
    auto desktop = Desktop::create(std::move(ready));
    if (!desktop) {
        progress.close();
        return base::fail(desktop.error());
    }
    if (!runtime_ready) {
        if (auto record = (*desktop)->boot.lock()) (*record)->startup_error = failure;
    }
    (void)register_desktop(app, std::move(*desktop));
    if (runtime_ready) {
        app_windows::start(app);
        connections::observe_running_apps(app);
    }
    if (auto installed = install_ui_services(app, lantern_script(app, *prefix)); !installed) {
        progress.close();
        return installed;
    }
    if (runtime_ready) presence_telemetry::observe(app);

    if (blocked) {
        if (auto shown = update_enforcement::show_recovery(app); !shown) {
            progress.close();
            return shown;
        }
    } else if (newer_store::macos::show(app)) {
        menu::sync_skins(app);
        progress.close();
        return base::ok();
    } else {
        open_interface(app);
    }
    update_enforcement::start(app);
    menu::sync_skins(app);
    progress.close();
    return base::ok();
}

Status parallel_boot(const shell::AppHandle& app) {
    auto spawned = Host::spawn(app);
    if (!spawned) {
        base::log_boot_phase("sidecar_failed");
        auto desktop = Desktop::create(std::nullopt);
        if (!desktop) return base::fail(desktop.error());
        if (auto record = (*desktop)->boot.lock()) (*record)->startup_error = spawned.error();
        (void)register_desktop(app, std::move(*desktop));
        auto prefix = startup_error_prefix(spawned.error());
        if (!prefix) return base::fail(prefix.error());
        if (auto installed = install_ui_services(app, lantern_script(app, *prefix)); !installed) return installed;
        open_interface(app);
        update_enforcement::start(app);
        menu::sync_skins(app);
        return base::ok();
    }
    base::log_boot_phase("sidecar_spawned");
    auto handle = spawned->emergency_handle();
    if (!handle) return base::fail(handle.error());
    auto desktop = Desktop::starting();
    if (auto held = desktop->emergency.lock()) **held = std::move(*handle);
    (void)register_desktop(app, std::move(desktop));
    if (auto installed = install_ui_services(app, lantern_script(app, "")); !installed) return installed;
    spawn_parallel_waiter(app, PendingHost(std::move(*spawned)));
    menu::sync_skins(app);
    return base::ok();
}

}  // namespace

Status install_ui_services(const shell::AppHandle& app, const std::string& script) {
    app.manage<displays::visibility::Visibility>(true);
    app.manage<relay::Relay>();
    app.manage<native_attachments::References>();
    app.manage<appearance::Resolved>();
    if (auto installed = appearance::macos::install(app); !installed) return installed;
    app.manage<network::Online>();
    if (auto installed = network::macos::install(app); !installed) return installed;
    app.manage<islands::Islands>();
    islands::start(app);
    if (auto installed = runtime_proxy::install(app); !installed) return installed;
    if (auto installed = skin::install(app, script); !installed) return installed;
    if (auto installed = menu::install(app); !installed) return installed;
    if (auto observed = menu_bar::macos::observe(app); !observed) {
        base::write_stderr("Wynd will not hear its menu bar icon move: " + observed.error() + "\n");
    }
    if (auto installed = displays::install(app, script); !installed) return installed;
    if (skin::current(app) || update_enforcement::is_blocked(app)) return base::ok();
    if (auto created = wynd_window::precreate(app); !created) {
        base::write_stderr("Wynd could not pre-create its window: " + created.error() + "\n");
    }
    base::log_boot_phase("webviews_spawned");
    return base::ok();
}

namespace {

Status setup_steps(shell::AppHandle& app) {
    base::log_boot_phase("setup_start");
    set_dev_origin(built_dev_origin());
    app.manage<RuntimeLauncher>(runtime_launcher());
    app.manage<Lifecycle>(app_lifecycle());
    if (auto enforcement = update_enforcement::set_up(app); !enforcement) return enforcement;
    const bool blocked = update_enforcement::is_blocked(app);

    auto preferences = updater::Updates::create(app);
    if (!preferences) return base::fail(preferences.error());
    app.manage<updater::Updates>(std::move(*preferences));

    auto grants = std::make_shared<release_grants::ReleaseGrants>();
    grants->on_published = [](const shell::AppHandle& app) {
        skin::apply_release_grant(app);
        menu::sync_developer_grant(app);
    };
    app.manage_shared<release_grants::ReleaseGrants>(std::move(grants));
    app.manage<Restart>();
    app.manage<links::Links>();
    app.manage<notifications::Notifications>();
    if (auto installed = notifications::platform::install(app); !installed) {
        base::write_stderr("Wynd notifications are off: " + installed.error() + "\n");
    }
    notifications::experimental_ui::install(app);
    notifications::responses::install(app);

    if (blocked || identity_migration_pending_with(migration_facts(app))) return blocking_boot(app, blocked);
    return parallel_boot(app);
}

}  // namespace

Status setup_app(shell::AppHandle& app) {
    Status status = setup_steps(app);
    if (!status) startup_alert::dismiss_launch_progress();
    deliver_held_exit_request(app);
    return status;
}

}  // namespace wynd
