#include "updates/update_enforcement/policy_check.hpp"

#include <mutex>
#include <optional>
#include <span>

#include <wynd/build_settings.hpp>

#include "app/relaunch/restart.hpp"
#include "base/exec/executor.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_policy/policy.hpp"
#include "updates/updater/download.hpp"
#include "updates/updater/download_client.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {

namespace {

constexpr const char* kRecoveryWindow = "update-recovery";

std::mutex relaunch_mutex;
std::function<void(const shell::AppHandle&)> test_relaunch;

void relaunch(const shell::AppHandle& app) {
    std::function<void(const shell::AppHandle&)> replacement;
    {
        std::lock_guard lock(relaunch_mutex);
        replacement = test_relaunch;
    }
    if (replacement) return replacement(app);
    relaunch::restart(app);
}

// The policy body, read over HTTPS only (redirects included), with the
// request's whole exchange bounded and the body cut off past the limit.
Result<std::string> fetch_policy(const updater::Environment& environment, const std::string& endpoint) {
    // The deadline below is the limit; the client's own time-out per hop
    // stands a second behind it, so a stalled answer always ends through
    // the deadline, with one message.
    auto client = updater::build_download_client(
        environment, std::chrono::milliseconds(kPolicyTimeout + std::chrono::seconds(1)), updater::allowed_download_url);
    if (!client) return std::unexpected(client.error());
    client->set_redirect_refusal("Unsupported update policy redirect");

    const auto deadline = std::chrono::steady_clock::now() + kPolicyTimeout;
    std::string body;
    std::optional<std::string> refusal;
    updater::StreamHandler handler;
    handler.head = [&](const updater::ResponseHead& head) {
        if (head.status >= 400 && head.status <= 599) {
            refusal = "Policy request failed with status: " + updater::status_line(head.status);
            return false;
        }
        return true;
    };
    handler.chunk = [&](std::span<const std::uint8_t> chunk) {
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        if (body.size() > kPolicyBodyLimit) {
            refusal = "Policy exceeds size limit.";
            return false;
        }
        return true;
    };
    handler.aborted = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    auto end = client->stream(endpoint, {{"Cache-Control", "no-cache"}}, handler);
    if (!end) return std::unexpected(std::move(end.error()));
    if (refusal) return base::fail(std::move(*refusal));
    if (*end == updater::StreamEnd::aborted)
        return base::fail("The update server could not be reached: the policy request took longer than " +
                          std::to_string(kPolicyTimeout.count()) + " seconds.");
    return body;
}

// What applying a verified policy found.
struct Applied {
    bool blocks = false;
    bool newly_blocked = false;
    std::uint64_t revision = 0;
};

// Steps 4 to 17 of a check: fetch, verify, save, hold and act.
Status fetch_and_apply(const shell::AppHandle& app, Enforcement& enforcement) {
    const auto environment = updater::environment_of(app);
    auto body = fetch_policy(environment, policy_endpoint(environment, enforcement.channel));
    if (!body) return std::unexpected(std::move(body.error()));
    auto verified = update_policy::verify(*body, enforcement.key, enforcement.channel);
    if (!verified) return std::unexpected(std::move(verified.error()));

    Applied applied;
    applied.blocks = verified->policy.blocks(enforcement.running_version);
    applied.revision = verified->policy.revision;
    {
        auto held = enforcement.policy.lock();
        if (!held) return base::fail("Cannot read policy.");
        if (**held) {
            // The same policy again is accepted (and saved again); an older
            // or conflicting one is refused.
            if (auto newer = verified->policy.supersedes(***held); !newer) return std::unexpected(newer.error());
        }
        // A policy that blocks is enforced even when it cannot be kept: the
        // next start then applies whatever cache remains.
        if (auto saved = update_policy::save(enforcement.cache_path, verified->envelope); !saved && !applied.blocks)
            return std::unexpected(saved.error());
        **held = verified->policy;
        if (applied.blocks) applied.newly_blocked = !enforcement.blocked.exchange(true, std::memory_order_acq_rel);
    }
    change(app, [&](Snapshot& s) { policy_accepted(s, verified->policy); });
    log(app, "verified policy channel=" + enforcement.channel + " revision=" + std::to_string(applied.revision) +
                 " blocked=" + (applied.blocks ? "true" : "false"));

    if (applied.newly_blocked) {
        change(app, newly_blocked);
        // The window comes up while the runtime is still stopping.
        auto stopped = base::Executor::global().submit_blocking([app] { return stop_work(app); });
        auto shown = show_recovery(app);
        auto stop = stopped.wait();
        if (!stop) return base::fail("The runtime stop was abandoned.");
        if (!*stop) return std::unexpected(std::move(stop->error()));
        return shown;
    }

    if (!applied.blocks && enforcement.blocked.load(std::memory_order_acquire) && snapshot(app).phase != "installing") {
        // A later policy lifted the block: only a relaunch leaves it, and
        // only when no quit, restart or installation owns the runtime.
        auto* desktop = desktop_of(app);
        if (desktop == nullptr || desktop->preparing.exchange(true)) return base::ok();
        if (desktop->quit_requested.load() || desktop->exited.load()) {
            desktop->preparing.store(false);
            return base::ok();
        }
        change(app, no_longer_blocked);
        relaunch(app);
    }
    return base::ok();
}

}  // namespace

std::string policy_endpoint(const updater::Environment& environment, std::string_view channel) {
    std::string base = environment.policy_base.value_or("https://" WYND_UPDATE_HOST);
    return base + "/v1/" + std::string(channel) + "/policy.json";
}

Status check_policy(const shell::AppHandle& app) {
    auto* enforcement = app.try_state<Enforcement>();
    if (enforcement == nullptr || !enforcement->enabled) return base::ok();

    auto permit = enforcement->check_lock.try_acquire();
    if (!permit) {
        // Another check is running: its outcome is this caller's too.
        auto waited = enforcement->check_lock.acquire();
        auto last = enforcement->last_outcome.lock();
        if (!last) return base::fail("Cannot read policy.");
        if (**last) return base::fail(***last);
        return base::ok();
    }

    Status outcome = fetch_and_apply(app, *enforcement);
    if (enforcement->blocked.load(std::memory_order_acquire) && !app.get_webview_window(kRecoveryWindow)) {
        auto shown = show_recovery(app);
        if (outcome && !shown) outcome = std::move(shown);
    }
    if (auto last = enforcement->last_outcome.lock()) {
        **last = outcome ? std::nullopt : std::optional<std::string>(outcome.error());
    }
    if (!outcome) log(app, "policy check failed; retaining last verified policy: " + outcome.error());
    return outcome;
}

void set_relaunch_for_testing(std::function<void(const shell::AppHandle&)> replacement) {
    std::lock_guard lock(relaunch_mutex);
    test_relaunch = std::move(replacement);
}

}  // namespace wynd::update_enforcement
