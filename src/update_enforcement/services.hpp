#pragma once
// The update-enforcement services the application core calls: starting the
// background work, the recovery window, the required-update quit, stopping
// the runtime and the diagnostics line. The policy checks themselves are
// built with the update-enforcement subsystem; until then no background work
// starts.

#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_enforcement {

// Starts the update background work: without an updater, the release-grants
// refresher thread (the check loop is not built yet).
void start(const shell::AppHandle& app);

// Opens or focuses the `update-recovery` window (/recovery.html) and hides
// every other window. Main thread work is posted there.
Status show_recovery(const shell::AppHandle& app);

// While blocked: requests an orderly quit. Otherwise nothing.
void quit_required_update(const shell::AppHandle& app);

// Stops the runtime through Desktop's emergency handle (the `emergencyStop`
// line, its input closed, its process tree killed after 5 s), stops the window
// observer and detaches the runtime link and host. Waits for all of it.
// "Cannot stop runtime." when the emergency-handle lock is unusable.
Status stop_work(const shell::AppHandle& app);

// The policy check that precedes a check the user asked for. Not built yet:
// it answers success without fetching a policy.
Status check_policy(const shell::AppHandle& app);

// One line of the updater's diagnostics: "Wynd updater: {text}" on standard
// error first, then "{seconds} {text}" appended to `update-diagnostics.log`
// beside the policy cache (the seconds from `base::wall_now`, 0 before 1970).
// The log moves aside to `update-diagnostics.previous.log` once it is past
// 1 MiB. It creates no folders and never fails: file errors are silent.
void log(const shell::AppHandle& app, std::string_view text);

}  // namespace wynd::update_enforcement
