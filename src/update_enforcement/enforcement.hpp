#pragma once
// The managed update-enforcement state, as far as the rest of the application
// reads it today: the policy cache's path (the diagnostics log lives beside
// it) and the flag that says the running version is below the held update
// policy's minimum. The flag is set at start-up or when a policy check newly
// blocks the version, and never cleared while the process runs.
//
// The held policy, snapshot and check permits join this state when update
// enforcement is built.

#include <atomic>
#include <filesystem>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_enforcement {

struct Enforcement {
    Enforcement() = default;
    explicit Enforcement(std::filesystem::path cache) : cache(std::move(cache)) {}

    // `update-policy-<channel>.json` in the configuration folder; set once at
    // set-up (empty in states made without one).
    const std::filesystem::path cache;
    std::atomic<bool> blocked{false};
};

// Whether the application is blocked: the flag of the managed state, read
// with acquire ordering; false while the state is not managed.
bool is_blocked(const shell::AppHandle& app);

}  // namespace wynd::update_enforcement
