#pragma once
// The policy check: fetches the running channel's signed update policy from
// the update service, verifies it, caches it and applies it. A policy that
// newly blocks the running version stops the runtime and leaves only the
// recovery window; a policy that lifts a block relaunches the application.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {
struct Environment;
}

namespace wynd::update_enforcement {

// The whole exchange of one policy request.
inline constexpr std::chrono::seconds kPolicyTimeout{15};
// A body past this many bytes is not read further.
inline constexpr std::size_t kPolicyBodyLimit = 16384;

// `{base}/v1/{channel}/policy.json`, the base being the environment's
// policy origin, else "https://" and the build's update host.
std::string policy_endpoint(const updater::Environment& environment, std::string_view channel);

// One policy check, waited for on the calling thread (a blocking-pool or
// plain thread, never the main thread or a task-pool worker). Succeeds at
// once when updates are disabled. Checks run one at a time: a caller that
// arrives during a check waits for it and gets its outcome without a fetch
// of its own. A failure leaves the held policy, the cache and `blocked` as
// they were (unless it came after the new policy was applied), is logged
// "policy check failed; retaining last verified policy: {error}" and kept
// as the last outcome.
Status check_policy(const shell::AppHandle& app);

// Makes a lifted block call `relaunch` instead of `relaunch::restart`
// (empty: the real relaunch). For tests, which must not end their process.
void set_relaunch_for_testing(std::function<void(const shell::AppHandle&)> relaunch);

}  // namespace wynd::update_enforcement
