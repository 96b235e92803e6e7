#include "main/startup/run_events.hpp"

#include "app/quick_look/panel.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "exchange/attachments/drops.hpp"
#include "exchange/native_attachments/references.hpp"
#include "interface/edit_history/edit_history.hpp"
#include "interface/edit_menu_dimming/dimming.hpp"
#include "interface/links/links.hpp"
#include "interface/menu_bar/observe.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "main/startup/run_event_rules.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/presence_telemetry/presence.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "permissions/notifications/experimental_ui.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd {
namespace {

std::atomic<bool> exit_held{false};

// A page of `window` or `overlay` finished loading after the boot failed:
// gives it the start-up failure.
void replay_settled_startup_error(const shell::AppHandle& app, const std::string& webview_label) {
    if (webview_label != "window" && webview_label != "overlay") return;
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return;
    std::optional<std::string> failure;
    if (auto record = desktop->boot.lock()) failure = (*record)->startup_error;
    if (!failure) return;
    auto webview = app.get_webview_window(webview_label);
    auto script = startup_error_eval(*failure);
    if (webview && script) (void)webview->eval(std::move(*script));
}

RunEventFacts facts_of(const shell::AppHandle& app) {
    RunEventFacts facts;
    facts.blocked = update_enforcement::is_blocked(app);
    const auto* desktop = desktop_of(app);
    facts.exited = desktop != nullptr && desktop->exited.load();
    facts.suppress_exit = skin::SUPPRESS_EXIT.load();
    facts.transitioning = skin::TRANSITIONING.load();
    facts.has_user_window = skin::has_user_window(app);
    facts.remote_current = skin::current(app);
    facts.hidden_for_install = updater::HIDDEN_FOR_INSTALL.load();
    return facts;
}

RunEvent classify(const shell::RunEvent& event) {
    if (std::holds_alternative<shell::Exit>(event)) return {RunEventKind::exit};
    if (std::holds_alternative<shell::ExitRequested>(event)) return {RunEventKind::exit_requested};
    if (std::holds_alternative<shell::Opened>(event)) return {RunEventKind::opened_urls};
    if (std::holds_alternative<shell::Reopen>(event)) return {RunEventKind::reopen};
    if (const auto* window = std::get_if<shell::WindowEvent>(&event)) {
        if (std::holds_alternative<shell::CloseRequested>(window->event)) return {RunEventKind::close_requested, window->label};
        if (std::holds_alternative<shell::Destroyed>(window->event)) return {RunEventKind::destroyed, window->label};
        if (const auto* focus = std::get_if<shell::Focused>(&window->event)) {
            return {RunEventKind::focus_changed, window->label, focus->focused};
        }
        if (std::holds_alternative<shell::DragDrop>(window->event)) return {RunEventKind::drag_drop, window->label};
    }
    return {RunEventKind::other};
}

void forget_webview(const shell::AppHandle& app, const std::string& label) {
    runtime_proxy::abort_webview(app, label);
    native_attachments::forget_window(app, label);
    edit_history::forget(app, label);
    edit_menu_dimming::forget(app, label);
}

}  // namespace

void on_run_event(shell::AppHandle& app, const shell::RunEvent& event) {
    if (const auto* exit = std::get_if<shell::ExitRequested>(&event); exit && desktop_of(app) == nullptr) {
        // Setup is still turning the loop (the blocking boot): hold the
        // request and deliver it once setup has returned.
        exit->prevent();
        hold_exit_request();
        return;
    }
    const RunEvent kind = classify(event);
    if (kind.kind == RunEventKind::other) return;
    const RunEffects effects = decide_run_event(kind, facts_of(app));

    if (effects.note_presence) presence_telemetry::note(app, kind.label);
    if (effects.hide_application) (void)app.hide_application();
    if (effects.quit_required_update) update_enforcement::quit_required_update(app);
    if (effects.prevent) {
        if (const auto* exit = std::get_if<shell::ExitRequested>(&event)) exit->prevent();
        if (const auto* window = std::get_if<shell::WindowEvent>(&event)) {
            if (const auto* close = std::get_if<shell::CloseRequested>(&window->event)) close->prevent();
        }
    }
    if (effects.request_quit) request_quit(app);
    if (effects.hide_main_window) wynd_window::close_requested(app);
    if (effects.exit_cleanup) {
        wynd_window::health::STOPPED.store(true);
        app_windows::stop();
        displays::macos::stop();
        menu_bar::macos::stop();
        islands::SAMPLING.store(false);
        quick_look::panel::shutdown();
        marlo_pane::mac::shutdown(app);
    }
    if (effects.close_remote_pane) marlo_pane::mac::close_alpha(app);
    if (effects.close_pane_and_forget_window) {
        marlo_pane::mac::close(app);
        wynd_window::on_destroyed(app);
    }
    if (effects.forward_drop) {
        const auto& window = std::get<shell::WindowEvent>(event);
        attachments::forward_file_drop(app, window.label, std::get<shell::DragDrop>(window.event));
    }
    if (effects.open_links) links::opened(app, std::get<shell::Opened>(event).urls);
    if (effects.activate) activate_app(app);
}

void on_page_load(shell::AppHandle& app, const std::string& webview_label, const shell::PageLoadEvent& event) {
    if (event.phase == shell::PageLoadEvent::Phase::finished) {
        replay_settled_startup_error(app, webview_label);
        newer_store::replay_history_copy(app, webview_label);
        return;
    }
    forget_webview(app, webview_label);
    notifications::experimental_ui::page_loading(app, webview_label);
    // A page load starting in the remote interface's window takes its canvas down.
    if (webview_label == "main") marlo_pane::mac::close_alpha(app);
    if (webview_label == "window" || webview_label == "main") links::page_loading(app, webview_label);
}

void on_window_event(shell::AppHandle& app, const shell::WindowEvent& event) {
    if (std::holds_alternative<shell::Destroyed>(event.event)) {
        forget_webview(app, event.label);
    } else if (std::holds_alternative<shell::Focused>(event.event)) {
        edit_history::reconcile(app);
    }
}

}  // namespace wynd

namespace wynd {

void hold_exit_request() { exit_held.store(true); }

void deliver_held_exit_request(const shell::AppHandle& app) {
    if (exit_held.exchange(false)) (void)app.run_on_main_thread([app] { app.request_exit(); });
}

}  // namespace wynd
