#include "updates/release_grants/refresh.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/exec/executor.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/host_post.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/state.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd::release_grants {

using namespace std::chrono_literals;

Observation ask(runtime_proxy::Proxy& proxy, const Result<RuntimeConnection>& connection) {
    // The poster's error texts are not shown: any failure leaves the grants
    // unsettled, which every reader treats as no grants.
    auto answer = runtime_proxy::host_post_response(proxy, connection, ROUTE, "", "application/json", 15000ms);
    if (!answer || answer->status() < 200 || answer->status() > 299) return Observation::uncertain();
    auto body = answer->body();
    if (!body) return Observation::uncertain();
    auto observation = Observation::read(*body);
    return observation ? std::move(*observation) : Observation::uncertain();
}

namespace {

Observation ask_runtime(const shell::AppHandle& app) {
    auto* desktop = desktop_of(app);
    auto* proxy = app.try_state<runtime_proxy::Proxy>();
    if (!desktop || !proxy) return Observation::uncertain();
    return ask(*proxy, desktop->runtime_connection());
}

}  // namespace

RefreshResult refresh(const shell::AppHandle& app) {
    auto* held = app.try_state<ReleaseGrants>();
    if (!held) return {};
    std::lock_guard permit(held->refresh);
    const auto seen = held->generation();
    if (is_runtime_starting(app)) return {seen, current(app)};
    auto settled = held->settle(seen, ask_runtime(app), app);
    if (settled.changed) publish(app);
    return {settled.generation, settled.grants};
}

void publish(const shell::AppHandle& app) {
    app.emit(EVENT, to_page_json(current(app)));
    (void)app.run_on_main_thread([app] {
        auto* held = app.try_state<ReleaseGrants>();
        if (held && held->on_published) held->on_published(app);
    });
}

void account_changed_from_runtime(const shell::AppHandle& app, std::string id, std::optional<std::string> account) {
    const bool signed_out = !account.has_value();
    if (auto* held = app.try_state<ReleaseGrants>()) {
        if (held->account_changed(std::move(account), app)) publish(app);
    }
    const bool starting = is_runtime_starting(app);
    base::Executor::global().spawn_blocking([app, id = std::move(id), starting, signed_out] {
        dispatch_account_reply(app, id, starting, signed_out);
    });
}

void dispatch_account_reply(const shell::AppHandle& app, const std::string& id, bool runtime_was_starting,
                            bool signed_out) {
    // The runtime gets its answer before any refresh begins.
    native_reply(app, id, NativeResult::success(nullptr));
    if (runtime_was_starting || !desktop_of(app)) return;
    if (updater::enabled()) {
        update_enforcement::background_check(app, update_enforcement::Trigger::account_changed);
        return;
    }
    if (signed_out) return;
    (void)refresh(app);
}

void run_refresher(std::weak_ptr<shell::AppCore> app, base::Clock& clock, std::stop_token stop) {
    static constexpr std::array<std::chrono::seconds, 4> pauses{0s, 30s, 120s, 600s};
    for (auto pause : pauses) {
        if (!clock.sleep_for(pause, stop)) return;
        auto core = app.lock();
        if (!core) return;  // the application has ended
        shell::AppHandle handle(std::move(core));
        (void)refresh(handle);
        if (!uncertain(handle)) return;
    }
}

bool start_refresher(const shell::AppHandle& app) {
    try {
        std::thread([weak = std::weak_ptr<shell::AppCore>(app.core())] {
            run_refresher(weak, base::default_clock());
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace wynd::release_grants
