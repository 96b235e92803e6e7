#include "interface/skin/switcher.hpp"

#include <mutex>

#include "app/relaunch/pending_focus.hpp"
#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/escape_menu.hpp"
#include "interface/skin/remote_window.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "shell/core.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::skin {
namespace {

std::mutex features_mutex;
std::function<bool(std::string_view)> features_override;

bool epoch_current(std::uint64_t epoch) { return TRANSITION_EPOCH.load() == epoch; }

// The preference's state lock; "Zoded UD state unavailable" when unusable.
Result<base::Guarded<State>::Guard> lock_state(const shell::AppHandle& app) {
    auto held = app.state<Experimental>().state.lock();
    if (!held) return base::fail(std::string(STATE_UNAVAILABLE));
    return std::move(*held);
}

Snapshot assumed_active(const std::string& address) {
    Snapshot snapshot;
    snapshot.enabled = true;
    snapshot.selected = Skin::custom;
    snapshot.phase = "active";
    snapshot.url = address;
    return snapshot;
}

// Steps 6.6 to 6.11 of an activation, on the main thread once the runtime
// took the new origin.
Result<Snapshot> continue_switch(const shell::AppHandle& app, std::uint64_t epoch, const std::string& text,
                                 const context::Url& address, const RuntimeConnection& connection) {
    if (auto marked = mark_active(app, text); !marked) return base::fail(fail_activate(app, epoch, marked.error()));
    if (auto kept = ensure_keepalive(app); !kept) return base::fail(fail_activate(app, epoch, kept.error()));
    islands::page_loading(app, std::string(MAIN));
    std::string script = experimental_script(connection, address);
    Snapshot snapshot = assumed_active(text);
    if (auto held = app.state<Experimental>().state.lock()) snapshot = snapshot_of(**held);
    queue_main(app, SWITCH_DELAY, [app, epoch, address, script = std::move(script)] {
        when_panels_cleared(app, epoch, 0, [app, epoch, address, script](Status cleared) {
            Status built = cleared;
            if (built) built = displays::reset(app);
            if (built) built = menu::reset(app);
            if (built) built = open_experimental_main(app, address, script);
            if (!built) {
                (void)fail_activate(app, epoch, built.error());
                return;
            }
            end_transition(app, epoch);
            if (relaunch::PENDING_FOCUS.exchange(false)) activate_app(app);
        });
    });
    return snapshot;
}

}  // namespace

bool channel_feature(std::string_view name) {
    {
        std::lock_guard lock(features_mutex);
        if (features_override) return features_override(name);
    }
    return release_channel::feature_enabled(name);
}

void set_channel_features(std::function<bool(std::string_view)> features) {
    std::lock_guard lock(features_mutex);
    features_override = std::move(features);
}

std::uint64_t begin_switch() {
    const std::uint64_t epoch = TRANSITION_EPOCH.fetch_add(1) + 1;
    LOADING.store(0);
    SUPPRESS_EXIT.store(true);
    TRANSITIONING.store(true);
    return epoch;
}

void queue_main(const shell::AppHandle& app, std::chrono::milliseconds delay, std::function<void()> task) {
    std::weak_ptr<shell::AppCore> weak = app.core();
    base::Executor::global().after(delay, [weak, task = std::move(task)]() mutable {
        auto core = weak.lock();
        if (!core) return;
        shell::AppHandle handle(std::move(core));
        (void)handle.run_on_main_thread(std::move(task));
    });
}

void activate(const shell::AppHandle& app, const std::string& text, Done done) {
    if (!channel_feature("alphaUi")) return done(base::fail(std::string(CHANNEL_UNAVAILABLE)));
    if (!release_grants::current(app).alpha_ui) return done(base::fail(std::string(ACCOUNT_REFUSAL)));
    auto address = skin_url(text);
    if (!address) return done(base::fail(address.error()));
    if (!channel_feature("skins")) {
        if (auto allowed = channel_allows(*address); !allowed) return done(base::fail(allowed.error()));
    }
    const std::string href = address->href();
    auto& experimental = app.state<Experimental>();
    if (is_runtime_starting(app)) {
        {
            auto held = experimental.state.lock();
            if (!held) return done(base::fail(std::string(STATE_UNAVAILABLE)));
            State staged{Skin::custom, href, false, std::nullopt};
            if (auto saved = experimental.save(staged); !saved) return done(base::fail(saved.error()));
            if (auto slot = experimental.staged_launch.lock()) **slot = *address;
            **held = staged;
        }
        if (current(app) || !has_user_window(app)) set_current(app, true);
        return done(snapshot_of(State{Skin::custom, href, false, std::nullopt}));
    }

    experimental.clear_pending_launch();
    const std::string origin_text = address->origin();
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return done(base::fail("Runtime unavailable"));
    auto connection = desktop->runtime_connection();
    if (!connection) return done(base::fail(connection.error()));
    const std::uint64_t epoch = begin_switch();
    set_extra_origin(origin_text);
    // The runtime's acknowledgement may take seconds: it is awaited on the
    // blocking pool, and the switch goes on in a later main-thread turn.
    base::Executor::global().spawn_blocking([app, epoch, origin_text, href, address = *address,
                                             connection = *connection, done = std::move(done)]() mutable {
        Status told = set_runtime_origins(app, origin_text);
        (void)app.run_on_main_thread([app, epoch, told = std::move(told), href, address, connection,
                                      done = std::move(done)] {
            if (!epoch_current(epoch)) {
                if (!told) return done(base::fail(told.error()));
                return done(read(app));
            }
            if (!told) return done(base::fail(fail_activate(app, epoch, told.error())));
            done(continue_switch(app, epoch, href, address, connection));
        });
    });
}

Status mark_active(const shell::AppHandle& app, const std::string& address) {
    if (!release_grants::current(app).alpha_ui) return base::fail(std::string(ACCOUNT_REFUSAL));
    {
        auto held = lock_state(app);
        if (!held) return base::fail(held.error());
        State active{Skin::custom, address, true, std::nullopt};
        if (auto saved = app.state<Experimental>().save(active); !saved) return saved;
        **held = std::move(active);
    }
    set_current(app, true);
    return base::ok();
}

Status mark_failed(const shell::AppHandle& app, const std::string& error) {
    Status saved = base::ok();
    {
        auto held = lock_state(app);
        if (!held) return base::fail(held.error());
        State failed = failed_state(**held, error);
        saved = app.state<Experimental>().save(failed);
        **held = std::move(failed);
    }
    set_current(app, false);
    return saved;
}

std::string fail_activate(const shell::AppHandle& app, std::uint64_t epoch, std::string error) {
    if (!epoch_current(epoch)) return error;
    rollback_origins(app);
    (void)mark_failed(app, error);
    schedule_restore_default_ui(app, epoch, true);
    return error;
}

void request_destroy_panels(const shell::AppHandle& app) {
    for (const auto& label : app.window_labels()) {
        if (label == KEEPALIVE) continue;
        (void)shell::WebviewWindow(app.core(), label).close();
    }
}

void when_panels_cleared(const shell::AppHandle& app, std::uint64_t epoch, std::uint32_t attempt,
                         std::function<void(Status)> next) {
    if (!epoch_current(epoch)) return;
    request_destroy_panels(app);
    if (!has_user_window(app)) return next(base::ok());
    if (attempt < MAX_RETRIES) {
        queue_main(app, RETRY_DELAY, [app, epoch, attempt, next = std::move(next)]() mutable {
            when_panels_cleared(app, epoch, attempt + 1, std::move(next));
        });
        return;
    }
    std::string labels;
    for (const auto& label : app.window_labels()) {
        if (label == KEEPALIVE) continue;
        if (!labels.empty()) labels += ", ";
        labels += label;
    }
    next(base::fail("Could not replace UI windows still present: " + labels));
}

void end_transition(const shell::AppHandle& app, std::uint64_t epoch) {
    if (!epoch_current(epoch)) return;
    TRANSITIONING.store(false);
    for (const auto& label : app.window_labels()) {
        if (label == KEEPALIVE) (void)shell::WebviewWindow(app.core(), label).close();
    }
    queue_main(app, RETRY_DELAY, [app, epoch] {
        if (!epoch_current(epoch)) return;
        SUPPRESS_EXIT.store(false);
        if (!has_user_window(app)) SUPPRESS_EXIT.store(true);
    });
}

Status ensure_keepalive(const shell::AppHandle& app) {
    for (const auto& label : app.window_labels()) {
        if (label == KEEPALIVE) return base::ok();
    }
    shell::WindowConfig config;
    config.label = std::string(KEEPALIVE);
    config.url = app.page_url("/blank.html");
    config.title = "Wynd";
    config.visible = false;
    config.focused = false;
    config.decorations = false;
    config.navigation_handler = [](const shell::NavigationRequest& request) { return allow_navigation(request.url); };
    auto made = app.create_window(std::move(config));
    if (!made) return base::fail(made.error());
    return base::ok();
}

bool has_user_window(const shell::AppHandle& app) {
    for (const auto& label : app.window_labels()) {
        if (label != KEEPALIVE) return true;
    }
    return false;
}

Result<Snapshot> restore(const shell::AppHandle& app) {
    auto reset = app.state<Experimental>().reset_to();
    if (!reset) return reset;
    if (is_runtime_starting(app)) {
        set_current(app, false);
        return reset;
    }
    const std::uint64_t epoch = begin_switch();
    rollback_origins(app);
    set_current(app, false);
    islands::page_loading(app, std::string(MAIN));
    schedule_restore_default_ui(app, epoch, false);
    return read(app);
}

void schedule_restore_default_ui(const shell::AppHandle& app, std::uint64_t epoch, bool notify) {
    (void)ensure_keepalive(app);
    request_destroy_panels(app);
    queue_main(app, SWITCH_DELAY, [app, epoch, notify] {
        when_panels_cleared(app, epoch, 0, [app, epoch, notify](Status cleared) {
            Status outcome = cleared;
            if (outcome) outcome = displays::reset(app);
            if (outcome) outcome = menu::reset(app);
            if (outcome) outcome = open_default_ui(app);
            (void)clear_escape_menu(app);
            if (!outcome) {
                base::write_stderr("Wynd could not rebuild UI windows: " + outcome.error() + "\n");
                (void)mark_failed(app, outcome.error());
            }
            end_transition(app, epoch);
            if (notify) notify_load_failure(app);
        });
    });
}

Status open_default_ui(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail(std::string(UPDATE_REQUIRED));
    std::string script;
    {
        auto held = app.state<Experimental>().default_script.lock();
        if (!held) return base::fail(std::string(STATE_UNAVAILABLE));
        script = **held;
    }
    if (auto given = displays::set_script(app, script); !given) return given;
    if (update_enforcement::is_blocked(app)) return base::fail(std::string(UPDATE_REQUIRED));
    if (auto built = displays::reconcile_frames(app); !built) return built;
    islands::visibility_changed(app);
    return base::ok();
}

void abandon(const shell::AppHandle& app) {
    if (!is_active(app) || TRANSITIONING.load()) return;
    (void)fail_activate(app, begin_switch(), std::string(ABANDONED));
}

void notify_load_failure(const shell::AppHandle& app) {
    shell::MessageDialogRequest request;
    request.title = std::string(LOAD_FAILURE_TITLE);
    request.text = std::string(LOAD_FAILURE_TEXT);
    request.error = false;
    if (app.is_main_thread()) {
        (void)app.backend().dialog_system().show_message_dialog(request, [] {});
        return;
    }
    (void)app.run_on_main_thread(
        [app, request] { (void)app.backend().dialog_system().show_message_dialog(request, [] {}); });
}

void notify_saved_failure(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return;
    auto snapshot = read(app);
    if (snapshot && snapshot->error) notify_load_failure(app);
}

namespace {

// The start-up launch failed with `error`: a switch of its own records it
// and brings Lantern back.
void fail_launch(const shell::AppHandle& app, std::string error) {
    (void)fail_activate(app, begin_switch(), std::move(error));
}

}  // namespace

bool launch(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app) || TRANSITIONING.load()) return false;
    std::optional<context::Url> staged;
    if (auto slot = app.state<Experimental>().staged_launch.lock()) staged = std::exchange(**slot, std::nullopt);
    if (!staged) {
        notify_saved_failure(app);
        return false;
    }
    if (has_user_window(app)) {
        set_current(app, true);
        // Refusals before the switch answer inline; once the switch runs,
        // its own failure handling brings Lantern back, and its later answer
        // goes nowhere.
        auto refusal = std::make_shared<std::optional<std::string>>();
        activate(app, staged->href(), [refusal](Result<Snapshot> answer) {
            if (!answer && !refusal->has_value()) *refusal = answer.error();
        });
        if (TRANSITIONING.load()) return true;
        if (*refusal) {
            fail_launch(app, **refusal);
            return false;
        }
        return true;
    }
    if (!current(app)) {
        notify_saved_failure(app);
        return false;
    }
    const std::string origin_text = staged->origin();
    auto* desktop = desktop_of(app);
    Result<RuntimeConnection> connection =
        desktop != nullptr ? desktop->runtime_connection() : Result<RuntimeConnection>(base::fail("Runtime unavailable"));
    Status step = connection ? base::ok() : Status(base::fail(connection.error()));
    if (step) {
        set_extra_origin(origin_text);
        step = set_runtime_origins(app, origin_text);
    }
    if (step) step = mark_active(app, staged->href());
    if (step) step = open_experimental_main(app, *staged, experimental_script(*connection, *staged));
    if (!step) {
        fail_launch(app, step.error());
        return false;
    }
    return true;
}

}  // namespace wynd::skin
