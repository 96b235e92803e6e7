#include "interface/wynd_window/health.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"

namespace wynd::wynd_window::health {
namespace {

using health_machine::HealthAction;
using health_machine::HealthState;
using health_machine::PromptKind;
using health_machine::PromptResponse;

base::Guarded<HealthState>& state() {
    static base::Guarded<HealthState> held(HealthState::created(base::default_clock().now()));
    return held;
}

// Runs `f` on the machine under its lock; nothing when the lock is unusable.
template <class F>
void with_state(F&& f) {
    auto held = state().lock();
    if (held) f(**held);
}

bool lantern_off(const shell::AppHandle& app) { return skin::current(app) || skin::TRANSITIONING.load(); }

// A closed sheet is treated as "Reload" without the reload.
PromptResponse response_of(PromptKind kind, long response, bool& closed) {
    closed = false;
    const bool failure = kind == PromptKind::DisplayFailure;
    switch (response) {
    case 1000: return failure ? PromptResponse::Restart : PromptResponse::Reload;
    case 1001: return failure ? PromptResponse::Reload : PromptResponse::Restart;
    case 1002: return PromptResponse::Later;
    default: closed = true; return PromptResponse::Reload;
    }
}

// The sheet on screen (main thread only): its prompt and the desktop's id.
struct RecoverySheet {
    std::uint64_t prompt_id = 0;
    std::uint64_t sheet_id = 0;
};
std::optional<RecoverySheet>& recovery_sheet() {
    static std::optional<RecoverySheet> held;
    return held;
}

void present_sheet(const shell::AppHandle& app, std::uint64_t id, PromptKind kind) {
    (void)app.run_on_main_thread([app, id, kind] {
        if (STOPPED.load()) return;
        bool current = false;
        with_state([&](HealthState& s) { current = s.prompt_current(id, kind); });
        if (!current) return;
        auto window = app.get_webview_window("window");
        auto visible = window ? window->is_visible() : Result<bool>(false);
        auto minimized = app.facilities().activity.window_minimized("window");
        auto& dialogs = app.backend().dialog_system();
        if (!window || !visible || !*visible || !minimized || *minimized || dialogs.has_sheet("window")) {
            with_state([&](HealthState& s) { s.cancel_prompt(id, kind); });
            return;
        }
        shell::AlertRequest request;
        if (kind == PromptKind::DisplayFailure) {
            request.message = "Wynd\u2019s window couldn\u2019t be displayed";
            request.detail = "Restart Wynd to restore the window, or reload it to try again.";
            request.buttons = {"Restart Wynd", "Reload window", "Not now"};
        } else {
            request.message = "Wynd\u2019s window stopped responding";
            request.detail = "Reload the window, or restart Wynd if it stays unresponsive.";
            request.buttons = {"Reload window", "Restart Wynd", "Keep waiting"};
        }
        // The last button answers Escape.
        // The desktop keeps the completion while the sheet is up, so it
        // holds the application weakly.
        auto begun = app.backend().dialog_system().begin_sheet(
            "window", request,
            [weak = std::weak_ptr<shell::AppCore>(app.core()), id, kind](shell::AlertAnswer answer) {
                if (auto& held = recovery_sheet(); held && held->prompt_id == id) held.reset();
                auto core = weak.lock();
                if (!core) return;
                handle_sheet_response(shell::AppHandle(std::move(core)), id, kind,
                                      answer < 3 ? 1000 + long(answer) : 0);
            });
        if (!begun) {
            with_state([&](HealthState& s) { s.cancel_prompt(id, kind); });
            return;
        }
        recovery_sheet() = RecoverySheet{id, *begun};
    });
}

// Ends the sheet on screen; its completion then finds its prompt cleared.
void dismiss_sheet(const shell::AppHandle& app) {
    (void)app.run_on_main_thread([app] {
        auto& held = recovery_sheet();
        if (!held) return;
        const auto sheet = held->sheet_id;
        if (!app.get_webview_window("window")) {
            held.reset();
            return;
        }
        app.backend().dialog_system().end_sheet(sheet);
    });
}

void send_probe(const shell::AppHandle& app, std::uint64_t id);

void carry_out(const shell::AppHandle& app, const HealthAction& action) {
    switch (action.kind) {
    case HealthAction::Kind::ShowPrompt: present_sheet(app, action.id, action.prompt); break;
    case HealthAction::Kind::SendProbe: send_probe(app, action.id); break;
    case HealthAction::Kind::Reload:
        if (auto done = reload(app); !done) base::log_failure("Wynd could not auto-reload its window: " + done.error());
        break;
    case HealthAction::Kind::DismissPrompt: dismiss_sheet(app); break;
    default: break;
    }
}

// The probe's completion (main thread): a dead content process earns a
// reload or a sheet; another error only forgets the probe; an answer forgets
// it and, within 2 s of sending, takes down the Unresponsive sheet.
void probe_answered(const shell::AppHandle& app, std::uint64_t id, base::Clock::time_point sent,
                    const shell::Evaluation& outcome) {
    if (STOPPED.load()) return;
    const auto now = base::default_clock().now();
    if (!outcome && outcome.error().terminated) {
        HealthAction action;
        with_state([&](HealthState& s) { action = s.on_probe_terminated(id, now); });
        carry_out(app, action);
        return;
    }
    if (!outcome) {
        with_state([&](HealthState& s) { s.forget_probe(id); });
        return;
    }
    bool dismiss = false;
    with_state([&](HealthState& s) { dismiss = s.on_probe_answered(id, now - sent); });
    if (dismiss) dismiss_sheet(app);
}

// Asks the page the trivial question "1" (main thread).
void send_probe(const shell::AppHandle& app, std::uint64_t id) {
    static const std::string PROBE = "1";
    const auto sent = base::default_clock().now();
    // A page that never answers leaves the completion with the desktop, so
    // it holds the application weakly.
    app.backend().web_views().evaluate_for_result(
        "window", PROBE,
        [weak = std::weak_ptr<shell::AppCore>(app.core()), id, sent](shell::Evaluation outcome) {
            if (auto core = weak.lock()) probe_answered(shell::AppHandle(std::move(core)), id, sent, outcome);
        });
}

void reset(bool keep_reload) {
    with_state([&](HealthState& s) {
        if (keep_reload) s.reload_reset(base::default_clock().now());
        else s.full_reset(base::default_clock().now());
    });
}

void monitor(std::weak_ptr<shell::AppCore> core) {
    while (!STOPPED.load()) {
        base::default_clock().sleep_for(std::chrono::seconds(5));
        if (STOPPED.load()) return;
        auto alive = core.lock();
        if (!alive) return;
        shell::AppHandle app(alive);
        if (lantern_off(app)) continue;
        (void)app.run_on_main_thread([app] { run_tick(app); });
    }
}

}  // namespace

void on_built(const shell::AppHandle& app) {
    reset(false);
    if (!STARTED.exchange(true)) std::thread(monitor, std::weak_ptr<shell::AppCore>(app.core())).detach();
}

void on_first_shown() {
    with_state([](HealthState& s) { s.first_show_hold(base::default_clock().now()); });
}

void on_reloading(const shell::AppHandle& app) {
    reset(true);
    dismiss_sheet(app);
}

void on_destroyed(const shell::AppHandle& app) {
    reset(false);
    dismiss_sheet(app);
}

void prepare_shutdown(const shell::AppHandle& app) {
    STOPPED.store(true);
    reset(false);
    dismiss_sheet(app);
}

void report_display_failure(const shell::AppHandle& app) {
    std::optional<std::uint64_t> raised;
    with_state([&](HealthState& s) { raised = s.report_display_failure(base::default_clock().now()); });
    if (raised) present_sheet(app, *raised, PromptKind::DisplayFailure);
}

void run_tick(const shell::AppHandle& app) {
    if (STOPPED.load()) return;
    bool visible = false;
    if (auto window = app.get_webview_window("window")) {
        auto shown = window->is_visible();
        auto minimized = app.facilities().activity.window_minimized("window");
        visible = shown && *shown && minimized && !*minimized;
    }
    HealthAction action;
    with_state([&](HealthState& s) { action = s.tick(base::default_clock().now(), visible); });
    carry_out(app, action);
}

void handle_sheet_response(const shell::AppHandle& app, std::uint64_t prompt_id, PromptKind kind, long response) {
    bool closed = false;
    const auto answer = response_of(kind, response, closed);
    bool taken = false;
    with_state([&](HealthState& s) {
        taken = s.on_prompt_closed(prompt_id, base::default_clock().now(), kind, answer);
    });
    if (!taken || closed) return;
    if (answer == PromptResponse::Restart) {
        restart_from_recovery(app);
    } else if (answer == PromptResponse::Reload) {
        if (auto done = reload(app); !done) base::log_failure("Wynd could not reload its window: " + done.error());
    }
}

}  // namespace wynd::wynd_window::health
