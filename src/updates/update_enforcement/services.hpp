#pragma once
// The update-enforcement services the application core calls: starting the
// background work, the recovery window, the required-update quit, stopping
// the runtime and the diagnostics line.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_enforcement {

// Starts the update background work, once per process: the delivery of
// stored update-failure reports; then, when the running channel has
// updates, a scheduled background check on every wake from sleep (one task
// each) and the check thread (run_check_loop); otherwise the release-grants
// refresher thread. A thread that cannot start ends the process.
void start(const shell::AppHandle& app);

// Brings the `update-recovery` window forward, or creates it ("Update Wynd",
// /recovery.html, 1000 x 628, own pages only, the command wrapper and
// `window.__WYND_RECOVERY__` as its script) and then closes every other
// window without a close request. A relaunch's pending focus request is
// consumed: an existing window is focused anyway, a new one only when the
// request was pending. Any thread; the window work runs on the main thread.
Status show_recovery(const shell::AppHandle& app);

// The recovery window's initialization script: the command wrapper, then
// the recovery bridge.
std::string recovery_script();

// While blocked: requests an orderly quit. Otherwise nothing.
void quit_required_update(const shell::AppHandle& app);

// Stops the runtime for update enforcement or quitting, holding the
// runtime-stop lock throughout: closes the preview panel (posted to the main
// thread), takes Desktop's emergency handle and stops the runtime with it
// (the `emergencyStop` line, reason "update_required" while blocked, its
// input closed, its process tree killed after 5 s), starts the window
// observer's stop on a thread of its own, waits for the kill and drops the
// runtime host. "Cannot stop runtime." when the emergency-handle lock is
// unusable. Blocking-pool or plain threads only.
Status stop_work(const shell::AppHandle& app);

// One line of the updater's diagnostics: "Wynd updater: {text}" on standard
// error first, then "{seconds} {text}" appended to `update-diagnostics.log`
// beside the policy cache (the seconds from `base::wall_now`, 0 before 1970).
// The log moves aside to `update-diagnostics.previous.log` once it is past
// 1 MiB. It creates no folders and never fails: file errors are silent.
void log(const shell::AppHandle& app, std::string_view text);

}  // namespace wynd::update_enforcement
