#include "updates/updater/install.hpp"

#include <exception>
#include <mutex>
#include <utility>

#include "app/relaunch/restart.hpp"
#include "base/executable.hpp"
#include "base/log.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/presence_telemetry/presence.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/dialogs.hpp"
#include "updates/install_location/gate.hpp"
#include "updates/newer_store/history_copy.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/download.hpp"
#include "updates/updater/install_hooks.hpp"
#include "updates/updater/install_state.hpp"
#include "updates/updater/replace.hpp"
#include "updates/updater/staged_archive.hpp"

namespace wynd::updater {

namespace {

using update_enforcement::InstallPhase;
using update_telemetry::Reason;
using update_telemetry::Stage;

constexpr std::string_view kNotInApplications = "Move Wynd to Applications, open it there, and try again.";
constexpr std::string_view kStillWorking = "Wynd is still working. Finish or stop all running sessions, then try again.";
constexpr std::string_view kRejectedText =
    "Wynd couldn\u2019t install the downloaded update. Check for updates to download it again.";
constexpr auto kShowWait = std::chrono::seconds(2);

std::mutex& starter_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<Result<Host>(const shell::AppHandle&)>& runtime_starter() {
    static std::function<Result<Host>(const shell::AppHandle&)> starter;
    return starter;
}

Result<Host> start_runtime(const shell::AppHandle& app) {
    std::function<Result<Host>(const shell::AppHandle&)> starter;
    {
        std::lock_guard lock(starter_mutex());
        starter = runtime_starter();
    }
    return starter ? starter(app) : Host::start(app);
}

Reason install_reason(std::string_view message) {
    return message == kNotInApplications ? Reason::not_in_applications : Reason::install_error;
}

// Runs one blocking step; an exception escaping it is the step's failure.
template <class F>
auto guarded_step(F&& step, std::string_view what) -> Result<std::invoke_result_t<F>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            step();
            return {};
        } else {
            return step();
        }
    } catch (const std::exception& error) {
        return base::fail("The " + std::string(what) + " ended abnormally: " + error.what());
    } catch (...) {
        return base::fail("The " + std::string(what) + " ended abnormally.");
    }
}

// Clears `installing` when the attempt ends without the relaunch.
class Installation {
public:
    explicit Installation(const Updates& updates) : updates_(updates) {}
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    ~Installation() {
        if (disarmed_) return;
        if (auto state = updates_.state().lock()) (*state)->installing = false;
    }
    void disarm() { disarmed_ = true; }

private:
    const Updates& updates_;
    bool disarmed_ = false;
};

// Clears Desktop's busy flag unless kept for the relaunch.
class BusyFlag {
public:
    explicit BusyFlag(Desktop& desktop) : desktop_(desktop) {}
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    ~BusyFlag() {
        if (!kept_) desktop_.preparing.store(false);
    }
    void keep() { kept_ = true; }

private:
    Desktop& desktop_;
    bool kept_ = false;
};

// The archive an installation uses: its own download, or the staged one.
struct Payload {
    std::shared_ptr<const DownloadedArchive> archive;
    bool staged = false;
};

// The replacement's error: Rejected carries the staged archive that failed.
struct ReplacementError {
    bool rejected = false;
    std::string message;
};

std::expected<void, ReplacementError> replace_from(const shell::AppHandle& app, const ReleaseRecord& offered,
                                                   const Payload& payload) {
    auto done = guarded_step(
        [&]() -> std::expected<void, ReplacementError> {
            app_windows::stop();
            std::expected<void, ReplacementError> outcome;
            auto gated = update_enforcement::with_update_policy(app, offered.version, [&]() -> Status {
                auto replaced = payload.archive->with_verified_bytes(
                    [&](Bytes bytes) { return replace_application(app, offered, bytes); });
                if (!replaced) {
                    outcome = std::unexpected(ReplacementError{payload.staged, replaced.error()});
                    return base::ok();
                }
                if (!*replaced) outcome = std::unexpected(ReplacementError{false, replaced->error()});
                return base::ok();
            });
            if (!gated) return std::unexpected(ReplacementError{false, gated.error()});
            return outcome;
        },
        "bundle replacement");
    if (!done) return std::unexpected(ReplacementError{false, done.error()});
    return *done;
}

}  // namespace

void set_runtime_starter_for_testing(std::function<Result<Host>(const shell::AppHandle&)> starter) {
    std::lock_guard lock(starter_mutex());
    runtime_starter() = std::move(starter);
}

std::string connection_script(const nlohmann::ordered_json& connection) {
    return "window.__WYND_CONNECTION__=" + connection.dump() +
           ";window.dispatchEvent(new CustomEvent('wynd:connection',{detail:window.__WYND_CONNECTION__}));";
}

// ---- hiding -----------------------------------------------------------------

void hide_app_for_install(const shell::AppHandle& app) {
    install_hooks().close_preview();
    (void)app.hide_application();
}

void dispatch_unhide(const shell::AppHandle& app, std::shared_ptr<std::promise<void>> done) {
    (void)app.show_application();
    auto target = install_hooks().leader_frame(app);
    if (target) {
        (void)target->unminimize();
        (void)target->set_focus();
    }
    if (done) done->set_value();
}

void dispatch_show_app(const shell::AppHandle& app, std::shared_ptr<std::promise<void>> done) {
    HIDDEN_FOR_INSTALL.store(false);
    (void)app.run_on_main_thread([app, done = std::move(done)]() mutable { dispatch_unhide(app, std::move(done)); });
}

HiddenGuard::HiddenGuard(shell::AppHandle app) : app_(std::make_unique<shell::AppHandle>(std::move(app))) {}
HiddenGuard::HiddenGuard(HiddenGuard&&) noexcept = default;
HiddenGuard& HiddenGuard::operator=(HiddenGuard&& other) noexcept {
    if (this != &other) {
        if (app_) dispatch_show_app(*app_, nullptr);
        app_ = std::move(other.app_);
    }
    return *this;
}
HiddenGuard::~HiddenGuard() {
    if (app_) dispatch_show_app(*app_, nullptr);
}

void HiddenGuard::keep_hidden() { app_.reset(); }

void HiddenGuard::show() {
    if (!app_) return;
    auto app = std::move(app_);
    auto done = std::make_shared<std::promise<void>>();
    auto shown = done->get_future();
    dispatch_show_app(*app, std::move(done));
    // A post that failed drops the promise: the future then holds an error
    // at once and the wait ends.
    (void)shown.wait_for(kShowWait);
}

// ---- requirements -----------------------------------------------------------

Status require_installable(const shell::AppHandle& app, std::string_view version) {
    if (!enabled(environment_of(app))) return base::fail("Install updates from a packaged Wynd build.");
    const auto& executable = base::executable_path();
    if (!executable) return base::fail("Cannot read the path of the running Wynd.");
    if (install_location::requires_installation(*executable)) return base::fail(std::string(kNotInApplications));
    return update_enforcement::with_update_policy(app, version, [] { return base::ok(); });
}

// ---- the update state -------------------------------------------------------

std::expected<std::optional<ReleaseRecord>, Failure> Updates::begin_install(std::string_view version,
                                                                           const InstallTokenRef& token) const {
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(Failure::failed("Cannot read update state."));
    auto& held = **state;
    if (token && (!held.install_request || held.install_request->token != token)) return std::nullopt;
    if (held.installing)
        return std::unexpected(Failure{Failure::Kind::superseded, "Wynd is already installing an update."});
    if (!held.offer || held.offer->version != version)
        return std::unexpected(Failure::failed("Check for updates again before installing."));
    held.installing = true;
    return held.offer;
}

bool Updates::fail_staged_archive(const std::shared_ptr<const DownloadedArchive>& archive, const InstallTokenRef& token,
                                  std::uint64_t generation, const shell::AppHandle& app,
                                  std::string_view message) const {
    auto state = shared_->state.lock();
    if (!state) return false;
    auto& held = **state;
    const bool is_staged = held.staged && held.staged->archive == archive;
    bool answer = false;
    if (token) {
        if (held.install_request && held.install_request->token == token) {
            held.install_request.reset();
            answer = true;
        }
    } else {
        answer = is_staged && this->generation() == generation;
    }
    if (is_staged) retire_offer(held);
    if (answer && app.try_state<update_enforcement::Enforcement>())
        update_enforcement::change(app, [&](update_enforcement::Snapshot& s) {
            update_enforcement::staged_archive_rejected(s, message);
        });
    return answer;
}

// ---- the runtime shutdown ---------------------------------------------------

ShutdownOutcome shutdown_for_install(bool starting, Desktop& desktop, std::chrono::steady_clock::duration budget,
                                     const InstallTokenRef& token, const shell::AppHandle& app,
                                     const AdmissionStep& admission) {
    using Kind = ShutdownOutcome::Kind;
    ShutdownOutcome outcome;
    if (starting) return outcome;  // busy
    auto slot = desktop.host.lock();
    if (!slot) return {Kind::failed, std::nullopt, "Cannot confirm runtime state.", false};

    std::optional<Admission> admitted;
    const auto admit_once = [&] {
        if (!admitted) admitted = admission();
    };
    bool current = true;
    if (token) current = app.state<Updates>().request_is_pending(token);
    bool runtime_stopped = false;
    if (current && **slot) {
        std::atomic<bool> ran{false};
        auto quit = (**slot)->quit_with_admitted(budget, Host::Admission{&ran, admit_once});
        if (!quit) {
            if (ran.load()) {
                auto previous = desktop.replace_host(*slot, std::nullopt);
                previous.reset();
            }
            ShutdownOutcome failed{Kind::failed, std::nullopt, quit.error(), ran.load()};
            if (admitted) failed.guard = std::move(admitted->guard);
            return failed;
        }
        if (*quit == Host::QuitOutcome::refused) return outcome;  // busy; a guard, if any, is dropped
        auto previous = desktop.replace_host(*slot, std::nullopt);
        previous.reset();
        runtime_stopped = true;
    }
    admit_once();
    switch (admitted->kind) {
        case Admission::Kind::failed:
            return {Kind::failed, std::move(admitted->guard), admitted->message, runtime_stopped};
        case Admission::Kind::admitted:
            return {Kind::admitted, std::move(admitted->guard), {}, runtime_stopped};
        case Admission::Kind::refused:
            break;
    }
    return {Kind::stale, std::nullopt, {}, runtime_stopped};
}

// ---- the runtime restore ----------------------------------------------------

Status restore_runtime_after_install(const shell::AppHandle& app, bool stop_observation) {
    auto done = guarded_step(
        [&]() -> Status {
            if (stop_observation) app_windows::stop();
            auto started = start_runtime(app);
            if (!started) return base::fail(started.error());
            std::optional<Host> fresh(std::move(*started));
            auto permit = update_enforcement::runtime_stop_guard(app);
            auto& desktop = app.state<Desktop>();
            if (desktop.quit_requested.load() || desktop.restarting.load() || desktop.exited.load() ||
                update_enforcement::is_blocked(app))
                return base::ok();  // the fresh runtime is dropped
            auto handle = fresh->emergency_handle();
            if (!handle) return base::fail(handle.error());
            const auto connection = fresh->connection();
            {
                auto emergency = desktop.emergency.lock();
                if (!emergency) return base::fail("Cannot restore runtime lifecycle.");
                **emergency = std::move(*handle);
            }
            {
                auto slot = desktop.host.lock();
                if (!slot) return base::fail("Cannot restore runtime lifecycle.");
                auto previous = desktop.replace_host(*slot, std::move(fresh));
                previous.reset();
            }
            app_windows::start(app);
            presence_telemetry::resume(app);
            if (auto leader = install_hooks().leader_frame(app); leader && connection) {
                const nlohmann::ordered_json value = {{"url", connection->url}, {"token", connection->token}};
                auto evaluated = app.run_on_main_thread_and_wait(
                    [app, hand = install_hooks().hand_connection, leader = *leader,
                     script = connection_script(value)]() mutable { return hand(app, leader, std::move(script));
                    },
                    std::chrono::seconds(2));
                if (!evaluated) return base::fail(evaluated.error());
                if (!*evaluated) return base::fail(evaluated->error());
            }
            return base::ok();
        },
        "runtime restore");
    if (!done) return base::fail(done.error());
    return *done;
}

// ---- the installation -------------------------------------------------------

AttemptResult install_steps(const shell::AppHandle& app, std::string_view version_view,
                            const DownloadProgress& progress, const InstallTokenRef& token) {
    const std::string version(version_view);
    if (auto installable = require_installable(app, version); !installable)
        return std::unexpected(Failure::failed(installable.error()));
    auto* desktop_state = desktop_of(app);
    const auto* updates_state = app.try_state<Updates>();
    if (updates_state == nullptr) return std::unexpected(Failure::failed("Cannot read update state."));
    if (desktop_state == nullptr) return std::unexpected(Failure::failed("Cannot confirm runtime state."));
    auto& desktop = *desktop_state;
    const auto& updates = *updates_state;

    auto begun = updates.begin_install(version, token);
    if (!begun) return std::unexpected(begun.error());
    if (!*begun) return true;
    const ReleaseRecord offered = std::move(**begun);
    Installation installation(updates);

    Payload payload;
    std::uint64_t generation = 0;
    {
        auto state = updates.state().lock();
        if (!state) return std::unexpected(Failure::failed("Cannot read update state."));
        if ((*state)->staged && (*state)->staged->version == version) {
            payload.archive = (*state)->staged->archive;
            payload.staged = true;
        }
        generation = updates.generation();
    }
    if (!payload.archive) {
        if (token) {
            updates.publish_install_request(token, InstallPhase::idle, app);
            return true;
        }
        auto downloaded = download_archive_stream(app, offered, generation, progress);
        if (!downloaded) {
            // The stream reported its own failures while the generation held.
            std::string message = downloaded.error().abandoned ? "Update channel or check changed. Check for updates again."
                                                               : downloaded.error().message;
            update_enforcement::failure(app, message);
            return std::unexpected(Failure{Failure::Kind::download, std::move(message)});
        }
        payload.archive = std::move(*downloaded);
    }

    if (auto installable = require_installable(app, version); !installable)
        return std::unexpected(Failure::failed(installable.error()));
    if (desktop.quit_requested.load()) return std::unexpected(Failure{Failure::Kind::superseded, "Wynd is quitting."});
    if (desktop.preparing.exchange(true))
        return std::unexpected(Failure{Failure::Kind::superseded, "Wynd is already preparing to quit or update."});
    BusyFlag busy(desktop);
    update_enforcement::log(app, "install requested version=" + version);
    if (!token) {
        update_enforcement::change(app, update_enforcement::installation_started);
    } else if (!updates.request_is_pending(token)) {
        return true;
    }

    const bool blocked_now = update_enforcement::is_blocked(app);
    AdmissionStep admission = [&]() -> Admission {
        if (token) {
            auto state = updates.state().lock();
            if (!state) return {Admission::Kind::failed, std::nullopt, "Cannot read update state."};
            auto& request = (*state)->install_request;
            if (!request || request->token != token) return {Admission::Kind::refused, std::nullopt, {}};
            request->admitted = true;
            update_enforcement::change(app, update_enforcement::runtime_stopped_for_install);
        }
        Admission admitted{Admission::Kind::admitted, std::nullopt, {}};
        if (!update_enforcement::is_blocked(app)) {
            HIDDEN_FOR_INSTALL.store(true);
            (void)app.run_on_main_thread([app] { hide_app_for_install(app); });
            admitted.guard.emplace(app);
        }
        return admitted;
    };
    auto shutdown = guarded_step(
        [&] {
            return shutdown_for_install(is_runtime_starting(app), desktop, kInstallStopBudget, token, app, admission);
        },
        "runtime shutdown");
    if (!shutdown) return std::unexpected(Failure::failed(shutdown.error()));
    auto& outcome = *shutdown;
    const auto blocked = [&] { return blocked_now || update_enforcement::is_blocked(app); };

    switch (outcome.kind) {
        case ShutdownOutcome::Kind::busy:
            return false;
        case ShutdownOutcome::Kind::stale:
            if (outcome.runtime_stopped && !blocked()) {
                if (auto restored = restore_runtime_after_install(app, true); !restored) {
                    update_enforcement::log(app, "runtime restart after update cancellation failed: " + restored.error());
                    update_enforcement::change(app, update_enforcement::installation_failed);
                }
            }
            return true;
        case ShutdownOutcome::Kind::failed:
            if (outcome.guard) outcome.guard->show();
            if (outcome.runtime_stopped && !blocked()) {
                if (auto restored = restore_runtime_after_install(app, true); !restored)
                    update_enforcement::log(app, "could not restore the runtime: " + restored.error());
            }
            return std::unexpected(Failure::failed(outcome.message));
        case ShutdownOutcome::Kind::admitted:
            break;
    }

    // The replacement.
    auto replaced = replace_from(app, offered, payload);
    if (replaced) {
        if (outcome.guard) outcome.guard->keep_hidden();
        update_enforcement::log(app, "install complete version=" + version + "; restarting to verify actual version");
        install_hooks().before_restart(app);
        installation.disarm();
        busy.keep();
        newer_store::discard_history_copy();
        relaunch::restart(app);
        return true;
    }
    if (outcome.guard) outcome.guard->show();
    const auto& error = replaced.error();
    if (error.rejected) {
        if (!blocked() && outcome.runtime_stopped) {
            if (auto restored = restore_runtime_after_install(app, false); !restored)
                update_enforcement::log(app, "could not restore the runtime: " + restored.error());
        }
        record_version_failure(app, Stage::install, install_reason(error.message), version, blocked());
        update_enforcement::log(app, "staged update verification failed version=" + version + ": " + error.message);
        const std::string text = blocked() ? error.message : std::string(kRejectedText);
        const bool reported = updates.fail_staged_archive(payload.archive, token, generation, app, text);
        if (token) {
            if (!blocked() && reported) {
                (void)app.run_on_main_thread([app, text] {
                    (void)app.backend().dialog_system().show_message_dialog({"Update failed", text, true}, [] {});
                });
            }
            return true;
        }
        return std::unexpected(Failure{Failure::Kind::rejected, text});
    }
    if (blocked()) {
        update_enforcement::failure(app, error.message);
    } else if (outcome.runtime_stopped) {
        if (auto restored = restore_runtime_after_install(app, false); !restored)
            update_enforcement::log(app, "could not restore the runtime: " + restored.error());
    }
    return std::unexpected(Failure::failed(error.message));
}

AttemptResult install_attempt(const shell::AppHandle& app, std::string_view version, const DownloadProgress& progress,
                              const InstallTokenRef& token) {
    auto result = install_steps(app, version, progress, token);
    if (result) return result;
    const auto& failure = result.error();
    switch (failure.kind) {
        case Failure::Kind::superseded:
            update_enforcement::log(app, "install superseded: " + failure.message);
            if (token) return false;
            return result;
        case Failure::Kind::failed:
            record_version_failure(app, Stage::install, install_reason(failure.message), version,
                                   update_enforcement::is_blocked(app));
            return result;
        case Failure::Kind::download:
        case Failure::Kind::rejected:
            return result;
    }
    return result;
}

Status install_update(const shell::AppHandle& app, std::string_view version, DownloadProgress progress) {
    auto result = install_attempt(app, version, progress, nullptr);
    if (!result) return base::fail(result.error().message);
    if (!*result) return base::fail(std::string(kStillWorking));
    return base::ok();
}

}  // namespace wynd::updater
