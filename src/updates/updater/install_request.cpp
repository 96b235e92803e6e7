#include "updates/updater/install_request.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/curl.hpp"
#include "base/log.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/host_post.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/install.hpp"

namespace wynd::updater {

namespace {

using update_enforcement::InstallPhase;

std::atomic<std::int64_t> install_poll_ms{1000};

// The waiting tasks, stopped and joined when the process ends: a task still
// asking the runtime would otherwise use the HTTP library while the exit
// tears it down. Made after that library is loaded, so that its own
// clean-up runs after this owner's.
class RequestThreads {
public:
    static RequestThreads& instance() {
        (void)base::curl();
        static RequestThreads threads;
        return threads;
    }
    ~RequestThreads() {
        std::vector<std::jthread> ending;
        {
            std::lock_guard lock(mutex_);
            ending.swap(threads_);
        }
        for (auto& thread : ending) thread.request_stop();
        ending.clear();  // joins each
    }
    void add(std::jthread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

// Sleeps one poll; false when the process is ending.
bool sleep_poll(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, stop, std::chrono::milliseconds(install_poll_ms.load()), [] { return false; }) &&
           !stop.stop_requested();
}

bool runtime_says_idle(const shell::AppHandle& app) {
    auto answer = runtime_proxy::host_post(app, "/v1/desktop/update-idle", std::string(), "application/json",
                                           std::chrono::milliseconds(5000));
    if (!answer || !answer->is_object()) return false;
    const auto idle = answer->find("idle");
    return idle != answer->end() && idle->is_boolean() && idle->get<bool>();
}

// Holds the application only while it works, never across a sleep.
void run_request(const std::weak_ptr<shell::AppCore>& weak, const std::string& version, const InstallTokenRef& token,
                 std::stop_token stop) {
    const DownloadProgress discard = [](const nlohmann::ordered_json&) {};
    bool refused = false;
    for (;;) {
        if (refused && !sleep_poll(stop)) return;
        auto core = weak.lock();
        if (!core) return;
        const shell::AppHandle app(core);
        const auto& updates = app.state<Updates>();
        if (!updates.request_is_pending(token)) return;
        if (refused) {
            if (update_enforcement::is_blocked(app)) {
                updates.publish_install_request(token, InstallPhase::idle, app);
                return;
            }
            if (is_runtime_starting(app)) continue;
            bool has_host = false;
            if (auto* desktop = desktop_of(app)) {
                if (auto slot = desktop->host.lock()) has_host = (*slot)->has_value();
            }
            if (has_host && !runtime_says_idle(app)) continue;
            if (!updates.request_is_pending(token)) return;
        }
        auto attempt = install_attempt(app, version, discard, token);
        if (!attempt) {
            update_enforcement::log(app, "requested installation failed: " + attempt.error().message);
            updates.publish_install_request(token, InstallPhase::failed, app);
            return;
        }
        if (*attempt) return;
        updates.publish_install_request(token, InstallPhase::waiting, app);
        refused = true;
    }
}

}  // namespace

void set_install_poll_for_testing(std::chrono::milliseconds poll) { install_poll_ms.store(poll.count()); }

void Updates::publish_install_request(const InstallTokenRef& token, InstallPhase phase,
                                      const shell::AppHandle& app) const {
    auto state = shared_->state.lock();
    if (!state) return;
    auto& request = (*state)->install_request;
    if (!request || !token || request->token != token) return;
    if (phase == InstallPhase::idle || phase == InstallPhase::failed) request.reset();
    if (app.try_state<update_enforcement::Enforcement>())
        update_enforcement::change(app, [phase](update_enforcement::Snapshot& s) {
            update_enforcement::install_phase_published(s, phase);
        });
}

Status request_current_install(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    if (update_enforcement::snapshot(app).phase == "downloading")
        return base::fail("The Wynd update is still downloading.");
    // Without the updater's state nothing was ever downloaded.
    const auto* managed = app.try_state<Updates>();
    if (managed == nullptr) return base::fail("No Wynd update is ready to install.");
    const auto& updates = *managed;
    std::string version;
    InstallTokenRef token;
    {
        auto state = updates.state().lock();
        if (!state) return base::fail("Cannot read update state.");
        auto& held = **state;
        if (held.install_request || held.installing) return base::ok();
        if (!held.staged) return base::fail("No Wynd update is ready to install.");
        version = held.staged->version;
        held.withdrawn_version.reset();
        token = std::make_shared<const InstallToken>();
        held.install_request = InstallRequest{token, false};
        update_enforcement::change(app, [](update_enforcement::Snapshot& s) {
            update_enforcement::install_phase_published(s, InstallPhase::idle);
        });
    }
    try {
        RequestThreads::instance().add(
            std::jthread([weak = std::weak_ptr<shell::AppCore>(app.core()), version, token](std::stop_token stop) {
                run_request(weak, version, token, stop);
            }));
    } catch (const std::system_error&) {
        base::write_stderr("failed to spawn thread\n");
        std::abort();
    }
    return base::ok();
}

void install_when_idle(const shell::AppHandle& app, std::string version, InstallTokenRef token) {
    run_request(std::weak_ptr<shell::AppCore>(app.core()), version, token, std::stop_token());
}

Status cancel_update_install(const shell::AppHandle& app) {
    const auto* updates = app.try_state<Updates>();
    if (updates == nullptr) return base::fail("No Wynd update is waiting to install.");
    auto state = updates->state().lock();
    if (!state) return base::fail("Cannot read update state.");
    auto& held = **state;
    if (!held.install_request) return base::fail("No Wynd update is waiting to install.");
    if (held.install_request->admitted) return base::fail("Wynd is already installing the update.");
    held.install_request.reset();
    held.withdrawn_version = held.staged ? std::optional<std::string>(held.staged->version) : std::nullopt;
    update_enforcement::change(app, [](update_enforcement::Snapshot& s) {
        update_enforcement::install_phase_published(s, InstallPhase::idle);
    });
    return base::ok();
}

}  // namespace wynd::updater
