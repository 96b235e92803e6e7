#pragma once
// Installing an offered update: one installation at a time. It checks that
// the running copy may install, takes the installing mark, gets a verified
// archive (the staged one, or a fresh download), stops the runtime, hides
// the application once the runtime agreed to stop, replaces the bundle and
// relaunches. When anything after the stop fails the application shows
// itself again and a new runtime is started, so work goes on with the old
// version.
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {
class Desktop;
class Host;
}

namespace wynd::updater {

// Receives the download progress of an installation that downloads its
// archive itself.
using DownloadProgress = std::function<void(const nlohmann::ordered_json& event)>;

// The outcome of one attempt: true when it is settled (relaunching, or the
// install request no longer held), false when the runtime would not stop
// now (still starting, or busy) and the attempt may be repeated.
using AttemptResult = std::expected<bool, Failure>;

// The whole installation. `token` only from the install-when-idle path.
AttemptResult install_steps(const shell::AppHandle& app, std::string_view version, const DownloadProgress& progress,
                            const InstallTokenRef& token);

// `install_steps`, then: Superseded is logged ("install superseded: …") and
// answers false with a token; Failed is reported as a version failure
// (stage install). Download and Rejected were reported already.
AttemptResult install_attempt(const shell::AppHandle& app, std::string_view version, const DownloadProgress& progress,
                              const InstallTokenRef& token);

// `install_attempt` without a token. A false answer is "Wynd is still working.
// Finish or stop all running sessions, then try again."; a failure its text.
Status install_update(const shell::AppHandle& app, std::string_view version, DownloadProgress progress);

// The requirements of an installation: updates enabled for the running
// channel, a running copy that needs no installation, the policy gate.
Status require_installable(const shell::AppHandle& app, std::string_view version);

// ---- hiding -----------------------------------------------------------------

// Main thread: closes the preview panel, hides the application.
void hide_app_for_install(const shell::AppHandle& app);
// Main thread: shows the application, focuses its leading window, then
// fires `done` when given.
void dispatch_unhide(const shell::AppHandle& app, std::shared_ptr<std::promise<void>> done);
// Clears HIDDEN_FOR_INSTALL and posts `dispatch_unhide`; a failed post drops
// `done` unfired.
void dispatch_show_app(const shell::AppHandle& app, std::shared_ptr<std::promise<void>> done);

// The application hidden for an installation. Dropping it shows the
// application again without waiting.
class HiddenGuard {
public:
    explicit HiddenGuard(shell::AppHandle app);
    HiddenGuard(HiddenGuard&&) noexcept;
    HiddenGuard& operator=(HiddenGuard&&) noexcept;
    HiddenGuard(const HiddenGuard&) = delete;
    HiddenGuard& operator=(const HiddenGuard&) = delete;
    ~HiddenGuard();

    // Keeps the application hidden for the relaunch.
    void keep_hidden();
    // Shows the application and waits at most 2 s until it is shown.
    void show();

private:
    std::unique_ptr<shell::AppHandle> app_;
};

// ---- the runtime shutdown ---------------------------------------------------

struct ShutdownOutcome {
    enum class Kind { busy, stale, admitted, failed };
    Kind kind = Kind::busy;
    std::optional<HiddenGuard> guard;
    std::string message;  // failed
    bool runtime_stopped = false;
};

// What the admission step decided, with the guard of the hidden
// application when it hid it.
struct Admission {
    enum class Kind { admitted, refused, failed };
    Kind kind = Kind::refused;
    std::optional<HiddenGuard> guard;
    std::string message;  // failed
};
using AdmissionStep = std::function<Admission()>;

inline constexpr std::chrono::seconds kInstallStopBudget{15};

// Blocking. Stops the runtime held by `desktop` (when any) with the budget,
// running `admission` once the runtime agreed to stop (or after, when
// nothing was stopped).
ShutdownOutcome shutdown_for_install(bool starting, Desktop& desktop, std::chrono::steady_clock::duration budget,
                                     const InstallTokenRef& token, const shell::AppHandle& app,
                                     const AdmissionStep& admission);

// Blocking. Starts a new runtime and puts it in place after an installation
// that did not complete. "Cannot restore runtime lifecycle." for unusable
// locks; the start's own error otherwise.
Status restore_runtime_after_install(const shell::AppHandle& app, bool stop_observation);

// The script that hands a new connection to the leading frame.
std::string connection_script(const nlohmann::ordered_json& connection);

// Makes `restore_runtime_after_install` start runtimes with `starter`
// instead of `Host::start` (none: `Host::start`). For in-process tests,
// whose executable lies in no bundle.
void set_runtime_starter_for_testing(std::function<Result<wynd::Host>(const shell::AppHandle&)> starter);

}  // namespace wynd::updater
