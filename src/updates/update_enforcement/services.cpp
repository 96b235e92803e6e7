#include "updates/update_enforcement/services.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/relaunch/pending_focus.hpp"
#include "base/clock.hpp"
#include "base/curl.hpp"
#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "context/bootstrap/pieces.hpp"
#include "context/dev_origin.hpp"
#include "context/own_origins.hpp"
#include "observation/app_windows/observer.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/refresh.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/install_hooks.hpp"
#include "updates/updater/install_state.hpp"
#include "updates/updater/scripts.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {

namespace {

constexpr const char* kRecoveryLabel = "update-recovery";

[[noreturn]] void fail_to_spawn() {
    base::write_stderr("failed to spawn thread\n");
    std::abort();
}

// The check threads, stopped and joined when the process ends: a pass still
// running would otherwise use libcurl and OpenSSL while the exit tears them
// down. Made after the HTTP library is loaded, so that the library's own
// clean-up, registered as it loads, runs after this owner's.
class CheckThreads {
public:
    static CheckThreads& instance() {
        (void)base::curl();
        static CheckThreads threads;
        return threads;
    }
    ~CheckThreads() {
        std::lock_guard lock(mutex_);
        for (auto& thread : threads_) thread.request_stop();
        threads_.clear();  // joins each
    }
    void add(std::jthread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

}  // namespace

void start(const shell::AppHandle& app) {
    update_telemetry::deliver(app);
    if (!updater::enabled(updater::environment_of(app))) {
        // Without an updater the release grants still need settling.
        if (!release_grants::start_refresher(app)) fail_to_spawn();
        return;
    }
    observe_wakes(app);
    try {
        auto& threads = CheckThreads::instance();
        threads.add(std::jthread([weak = std::weak_ptr<shell::AppCore>(app.core())](std::stop_token stop) {
            run_check_loop(weak, base::default_clock(), stop);
        }));
    } catch (const std::system_error&) {
        fail_to_spawn();
    }
}

std::string recovery_script() {
    std::string text(bootstrap::piece("invoke"));
    text += "\n(";
    text += updater::script("recovery_bridge");
    text += ")(";
    text += updater::script("subscribe");
    text += ");\n";
    return text;
}

Status show_recovery(const shell::AppHandle& app) {
    auto result = app.run_on_main_thread_and_wait(
        [app]() -> Status {
            if (auto recovery = app.get_webview_window(kRecoveryLabel)) {
                relaunch::PENDING_FOCUS.store(false);
                (void)recovery->show();
                (void)recovery->set_focus();
                return base::ok();
            }
            shell::WindowConfig config;
            config.label = kRecoveryLabel;
            config.title = "Update Wynd";
            config.url = app.page_url("/recovery.html");
            config.frame = {0, 0, 1000, 628};
            config.init_scripts = {recovery_script()};
            // Only the application's own pages, in any frame.
            const auto page = app.page_url("/");
            config.navigation_handler = [scheme = page.substr(0, page.find(':'))](
                                            const shell::NavigationRequest& request) {
                return navigable(request.url, scheme, dev_origin(), std::nullopt);
            };
            auto created = app.create_window(std::move(config));
            if (!created) return base::fail(created.error());
            for (const auto& label : app.window_labels()) {
                if (label == kRecoveryLabel) continue;
                if (auto window = app.get_webview_window(label)) (void)window->close();
            }
            if (relaunch::PENDING_FOCUS.exchange(false)) (void)created->set_focus();
            return base::ok();
        },
        std::chrono::seconds(2));
    if (!result) return base::fail(result.error());
    return *result;
}

void quit_required_update(const shell::AppHandle& app) {
    if (is_blocked(app)) request_quit(app);
}

Status stop_work(const shell::AppHandle& app) {
    // An enforcement stop and the restore of a runtime after a failed
    // installation never interleave.
    std::optional<base::Semaphore::Permit> stopping;
    if (app.try_state<Enforcement>() != nullptr) stopping.emplace(runtime_stop_guard(app));
    (void)app.run_on_main_thread([close = updater::install_hooks().close_preview] { close(); });
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return base::ok();
    std::optional<EmergencyHost> handle;
    {
        auto held = desktop->emergency.lock();
        if (!held) return base::fail("Cannot stop runtime.");
        handle = std::move(**held);
        held->get().reset();
    }
    if (!handle) return base::ok();
    auto faulted = std::make_shared<std::atomic<bool>>(false);
    std::thread watch = std::move(*handle).stop(is_blocked(app), faulted);
    try {
        std::thread([] { app_windows::stop(); }).detach();
    } catch (const std::system_error&) {
        fail_to_spawn();
    }
    if (watch.joinable()) watch.join();
    if (faulted->load()) return base::fail("Runtime cleanup failed.");
    if (auto slot = desktop->host.lock()) (void)desktop->replace_host(*slot, std::nullopt);
    return base::ok();
}

void log(const shell::AppHandle& app, std::string_view text) {
    base::write_stderr("Wynd updater: " + std::string(text) + "\n");
    const auto* enforcement = app.try_state<Enforcement>();
    if (enforcement == nullptr || enforcement->cache_path.empty()) return;
    const auto& cache = enforcement->cache_path;
    base::RotatingLog::Options options;
    options.limit = 1024 * 1024;
    options.file_mode = 0666;
    options.apply_umask = true;
    options.create_dirs = false;
    options.keep_open = false;
    base::RotatingLog file(cache.parent_path() / "update-diagnostics.log", options);
    file.append(std::to_string(base::unix_seconds(base::wall_now())) + " " + std::string(text) + "\n");
}

}  // namespace wynd::update_enforcement
