#pragma once
// Every test program points the updater at a loopback origin nothing listens
// on, so a policy or feed fetch a test did not ask for is refused at once
// instead of reaching the real update service. Tests that serve a policy or
// feed set their own origin (`updater::set_update_service_for_testing`, or
// `Environment::policy_base` and their own registry).

namespace wynd::testing {

// TCP port 1 on loopback: no test listens there and ordinary users cannot,
// so connecting is refused immediately.
inline constexpr const char* kOfflineUpdateService = "https://127.0.0.1:1";

}  // namespace wynd::testing
