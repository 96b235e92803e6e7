#include "updates/update_enforcement/background_check.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/policy_check.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/download.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {

namespace {

using namespace std::chrono_literals;

constexpr auto kCheckTick = 5s;
constexpr const char* kNoEligibleUpdate =
    "No eligible update is available. Check again or download the channel installer.";

std::mutex test_check_mutex;
std::function<void(Trigger)> test_check;

}  // namespace

std::chrono::seconds check_interval(const shell::AppHandle& app) { return is_blocked(app) ? 300s : 3600s; }

Status check_and_download(const shell::AppHandle& app, Trigger trigger) {
    const bool scheduled = trigger == Trigger::scheduled;
    if (scheduled && !updater::check_due(app, check_interval(app))) return base::ok();
    Status outcome = check_policy(app);

    std::optional<base::Semaphore::Permit> cycle;
    if (auto* enforcement = app.try_state<Enforcement>()) cycle.emplace(enforcement->cycle_lock.acquire());
    // The policy check may have changed the pace, and a step that held the
    // lock before may have checked meanwhile.
    if (scheduled && !updater::check_due(app, check_interval(app))) return outcome;

    auto checked = updater::check_release(app);
    const auto report = [&](const std::string& error) {
        if (app.try_state<Enforcement>() == nullptr) return;
        std::optional<std::string> message;
        if (trigger == Trigger::requested) message = "Wynd couldn\u2019t check for updates.";
        updater::while_feed_selected(app, checked.generation,
                                     [&](updater::UpdateState&) { report_failure(app, error, message); });
    };
    if (!checked.result) {
        report(checked.result.error());
        return std::unexpected(std::move(checked.result.error()));
    }
    if (!*checked.result) {
        if (!is_blocked(app)) return outcome;
        update_telemetry::record(app, update_telemetry::Stage::check, update_telemetry::Reason::no_eligible_update,
                                 updater::environment_of(app).build_channel, std::nullopt, true);
        report(kNoEligibleUpdate);
        return base::fail(kNoEligibleUpdate);
    }
    if (auto downloaded = updater::download_in_background(app, **checked.result, trigger == Trigger::requested);
        !downloaded)
        return downloaded;
    return outcome;
}

void background_check(const shell::AppHandle& app, Trigger trigger) {
    {
        std::lock_guard lock(test_check_mutex);
        if (test_check) return test_check(trigger);
    }
    (void)check_and_download(app, trigger);
}

void set_background_check_for_testing(std::function<void(Trigger)> check) {
    std::lock_guard lock(test_check_mutex);
    test_check = std::move(check);
}

void run_check_loop(std::weak_ptr<shell::AppCore> weak, base::Clock& clock, std::stop_token stop) {
    for (;;) {
        {
            auto core = weak.lock();
            if (!core) return;
            shell::AppHandle app(std::move(core));
            // Waited for here, so this thread's checks never overlap.
            if (updater::check_due(app, check_interval(app))) background_check(app, Trigger::scheduled);
        }
        if (!clock.sleep_for(kCheckTick, stop)) return;
    }
}

void observe_wakes(const shell::AppHandle& app) {
    app.facilities().wake.observe([weak = std::weak_ptr<shell::AppCore>(app.core())] {
        auto core = weak.lock();
        if (!core) return;
        base::Executor::global().spawn_blocking(
            [app = shell::AppHandle(std::move(core))] { background_check(app, Trigger::scheduled); });
    });
}

}  // namespace wynd::update_enforcement
