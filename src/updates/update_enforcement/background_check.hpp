#pragma once
// The combined background step, `check_and_download`: the signed policy
// check, then the selected channel's feed check and, when a release is
// offered, its download, verification and staging. The check thread, wakes,
// account changes and channel selections run it as a background check; the
// recovery window's retry runs it directly.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/clock.hpp"
#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
class AppCore;
}  // namespace wynd::shell

namespace wynd::update_enforcement {

// What started a step: the check thread or a wake (only when a check is
// due; failures reported without a message), a change of the account's
// release grants (always; no message), or a channel the user selected or
// the recovery window's retry (always; failures carry a message and the
// download reports its failure with one).
enum class Trigger { scheduled, account_changed, requested };

// The pace of scheduled checks: 300 s while blocked, else (also without
// the enforcement state) 3,600 s.
std::chrono::seconds check_interval(const shell::AppHandle& app);

// One step, waited for on the calling thread (a blocking-pool or plain
// thread). Steps run one at a time under the enforcement's cycle lock; the
// policy check before the lock is shared by steps that meet there. The
// result is, by precedence: the feed check's error, "No eligible update is
// available. Check again or download the channel installer." (blocked with
// nothing offered; recorded as a mandatory failure), the download's error,
// else the policy check's outcome. A scheduled step that is not due does
// nothing and succeeds.
Status check_and_download(const shell::AppHandle& app, Trigger trigger);

// `check_and_download` with its outcome dropped (the step reports and logs
// its own failures). Waits on the calling thread (blocking pool).
void background_check(const shell::AppHandle& app, Trigger trigger);

// Makes `background_check` call `check` instead (none: the real work). For
// tests that watch which checks start.
void set_background_check_for_testing(std::function<void(Trigger)> check);

// The check thread's body: for ever, a scheduled background check when one
// is due at the interval read on that pass (the first pass at once), waited
// for on this thread, then 5 s on `clock`. It ends when `stop` is requested
// or the application has ended (it never keeps the application alive while
// it sleeps).
void run_check_loop(std::weak_ptr<shell::AppCore> app, base::Clock& clock, std::stop_token stop = {});

// Has the desktop start one scheduled background check, as a task of its
// own on the blocking pool, for every wake from sleep it reports. The
// listener does not keep the application alive.
void observe_wakes(const shell::AppHandle& app);

}  // namespace wynd::update_enforcement
