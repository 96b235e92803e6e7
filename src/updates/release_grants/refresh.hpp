#pragma once
// Asking the runtime for the account's release grants, the runtime's own
// account-change reports, telling pages and the menus, and the refresher that
// runs when the build has no updater.
//
// `refresh` and `ask` wait for the runtime on the calling thread (at most
// 15 s): call them from the blocking pool or a thread of their own, never
// from the main thread.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "runtime/connection.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/release_grants/observation.hpp"

namespace wynd::shell {
class AppCore;
class AppHandle;
}
namespace wynd::runtime_proxy {
class Proxy;
}

namespace wynd::release_grants {

inline constexpr std::string_view ROUTE = "/v1/marlo/release-grants";
inline constexpr std::string_view EVENT = "wynd://release-grants";

// POSTs to the runtime's release-grants route (bearer token, empty JSON body,
// 15 s) and reads the answer; every failure reads as "uncertain".
Observation ask(runtime_proxy::Proxy& proxy, const Result<RuntimeConnection>& connection);

// Asks the runtime, settles the answer and publishes a change. While the
// runtime is starting it answers from the held state without asking.
RefreshResult refresh(const shell::AppHandle& app);

// Emits `wynd://release-grants` with the current grants to every web view and
// posts the menu and interface updates to the main thread.
void publish(const shell::AppHandle& app);

// The runtime's "releaseGrants.accountChanged" request (`account` absent when
// signed out). Runs on the runtime's output reader thread and returns at once;
// the reply and any refresh follow on the executor.
void account_changed_from_runtime(const shell::AppHandle& app, std::string id, std::optional<std::string> account);

// The follow-up of an account change: answers the runtime, then refreshes
// (through an update check when the build has an updater).
void dispatch_account_reply(const shell::AppHandle& app, const std::string& id, bool runtime_was_starting,
                            bool signed_out);

// Without an updater: refreshes at once, then after 30, 120 and 600 s while
// the grants stay uncertain, then ends (also when `stop` is requested or the
// application has ended).
void run_refresher(std::weak_ptr<shell::AppCore> app, base::Clock& clock, std::stop_token stop = {});

// Starts run_refresher on a thread of its own that does not keep the
// application alive. False when the thread cannot be started.
bool start_refresher(const shell::AppHandle& app);

}  // namespace wynd::release_grants
