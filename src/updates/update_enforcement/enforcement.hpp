#pragma once
// The managed update-enforcement state: where the policy cache lives (the
// diagnostics log and the failure reports sit beside it), the verification
// key, the held policy, the update state shown to pages, the locks that keep
// policy checks, combined checks and runtime stops apart, the outcome of the
// last policy check, and the flag that says the running version is below the
// held policy's minimum. The flag is set at start-up or when a policy check
// newly blocks the version, and never cleared while the process runs.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "base/exec/semaphore.hpp"
#include "base/guarded.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_policy/policy.hpp"
#include "updates/update_telemetry/telemetry.hpp"

namespace wynd::updater {
struct Environment;
}

namespace wynd::update_enforcement {

struct Enforcement {
    // What the set-up step found.
    struct Start {
        std::filesystem::path cache_path;
        std::string key;
        std::string running_version;
        std::string channel;  // the running channel
        std::optional<update_policy::Policy> policy;
        bool enabled = false;
        bool blocked = false;
    };

    // The running build's version and channel, no cache, no key, no policy.
    // For states made without a configuration folder (tests).
    Enforcement();
    explicit Enforcement(std::filesystem::path cache_path);
    explicit Enforcement(Start start);

    // `update-policy-<channel>.json` in the configuration folder (empty in
    // states made without one).
    const std::filesystem::path cache_path;
    const std::string key;              // the updater's verification key
    const std::string running_version;  // the application's own version
    const std::string channel;          // the running channel, whose policy is enforced
    base::Guarded<std::optional<update_policy::Policy>> policy;
    base::Guarded<Snapshot> snapshot;
    // One policy check, one combined check-and-download cycle, one runtime
    // stop at a time. Taken on blocking-pool or plain threads only.
    base::Semaphore check_lock{1};
    base::Semaphore cycle_lock{1};
    base::Semaphore runtime_stop{1};
    base::Guarded<std::optional<std::string>> last_outcome;  // none: the last policy check succeeded
    const bool enabled = false;  // updates are enabled for the running channel
    std::atomic<bool> blocked{false};
    update_telemetry::Delivery telemetry;
};

// Whether the application is blocked: the flag of the managed state, read
// with acquire ordering; false while the state is not managed.
bool is_blocked(const shell::AppHandle& app);

// The set-up step's part: resolves the running channel and the
// configuration folder (its error ends the set-up), reads the verification
// key ("Missing updater verification key."), and when updates are enabled
// reads and verifies the cached policy ("Wynd policy cache unavailable: …" or
// "Wynd policy cache rejected: …" on standard error, and no policy). Manages
// the `Enforcement`, blocked when the cached policy blocks this version.
Status set_up(const shell::AppHandle& app);
// The same for the registry, running channel and version of `environment`.
Status set_up(const shell::AppHandle& app, const updater::Environment& environment);

// Whether the held policy (none: any version) permits installing
// `candidate` over the running version; the texts of `with_update_policy`.
// The caller holds the policy lock.
Status permits_candidate(const std::optional<update_policy::Policy>& held, std::string_view running,
                         std::string_view candidate);

// Runs `action` only when the held policy permits installing version
// `candidate`, holding the policy lock while it runs (so the policy cannot
// change halfway through an installation step). The action must not take
// the policy lock. "Cannot read update policy." for an unusable lock, the
// version parser's text, or "Check again for an update that meets the
// required version."; the action's own result otherwise.
template <class F>
auto with_update_policy(const shell::AppHandle& app, std::string_view candidate, F&& action)
    -> std::invoke_result_t<F> {
    auto& enforcement = app.state<Enforcement>();
    auto held = enforcement.policy.lock();
    if (!held) return base::fail("Cannot read update policy.");
    if (auto permitted = permits_candidate(**held, enforcement.running_version, candidate); !permitted)
        return base::fail(permitted.error());
    return action();
}

// Blocks the calling thread until it holds the runtime-stop lock. Called on
// a task-pool worker it ends the process: such a wait could starve the pool.
base::Semaphore::Permit runtime_stop_guard(const shell::AppHandle& app);

}  // namespace wynd::update_enforcement
