#pragma once
// Switching between the two interfaces: Lantern (the `overlay` frames and
// the main window `window`) and the remote Zoded UD (window `main`). A switch
// tears every interface window down, waits until the shell has really
// destroyed them, then builds the other interface; a failure at any point
// records the error in the preference, brings Lantern back and tells the
// user. While a switch runs, the hidden window `wynd-keepalive` and
// `SUPPRESS_EXIT` keep the loop and the process alive.
//
// Every operation runs on the main thread. Delayed steps go through
// `queue_main` (the executor's timers on the injectable clock, then a post to
// the main thread) and carry the epoch of their switch: once a newer switch
// took `TRANSITION_EPOCH`, an older step does nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/preference.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::skin {

// A switch is under way.
inline std::atomic<bool> TRANSITIONING{false};
// Each switch takes the next value; delayed steps of older switches stop.
inline std::atomic<std::uint64_t> TRANSITION_EPOCH{0};
// Keeps the process alive while no user window exists.
inline std::atomic<bool> SUPPRESS_EXIT{false};
// The id of the remote page load being watched (0: none), and the source of ids.
inline std::atomic<std::uint64_t> LOADING{0};
inline std::atomic<std::uint64_t> LOADS{0};

inline constexpr std::string_view KEEPALIVE = "wynd-keepalive";
inline constexpr std::string_view CHANNEL_UNAVAILABLE = "Zoded UD is unavailable in this release channel.";
inline constexpr std::string_view ACCOUNT_REFUSAL = "Zoded UD is unavailable for this MARLO account.";
inline constexpr std::string_view UPDATE_REQUIRED = "An update is required to continue using Wynd.";
inline constexpr std::string_view ABANDONED =
    "Zoded UD did not load. It has been turned off and Wynd returned to Lantern.";
inline constexpr std::string_view LOAD_FAILURE_TITLE = "Unable to load Zoded UD";
inline constexpr std::string_view LOAD_FAILURE_TEXT =
    "Wynd couldn\u2019t load Zoded UD and has returned to the default interface.";
inline constexpr auto SWITCH_DELAY = std::chrono::milliseconds(64);
inline constexpr auto RETRY_DELAY = std::chrono::milliseconds(16);
inline constexpr std::uint32_t MAX_RETRIES = 32;

// Whether the running release channel has a feature (`alphaUi`, `skins`).
// Tests may answer in its place (`set_channel_features`).
bool channel_feature(std::string_view name);
// For tests: answers `channel_feature` instead of the registry; empty
// restores the registry.
void set_channel_features(std::function<bool(std::string_view)> features);

// The answer of an activation or a restore, given exactly once.
using Done = std::function<void(Result<Snapshot>)>;

// Switches to Zoded UD at `address`. Refusals before the switch starts, and
// the staging while the runtime starts, answer inline. Otherwise the switch
// starts in this turn, the runtime is told the new origin on the blocking
// pool (the main thread never waits for it), and a later main-thread step
// carries on and answers, or fails the switch and answers its error.
void activate(const shell::AppHandle& app, const std::string& address, Done done);
// Back to Lantern: the preference reset, then (once the runtime is up) a
// switch that rebuilds Lantern's frames.
Result<Snapshot> restore(const shell::AppHandle& app);
// The remote page did not load: off, recorded, Lantern back, the dialog.
// Only while the state is active and no switch runs.
void abandon(const shell::AppHandle& app);
// When `epoch` is current: origins rolled back, the failure recorded and
// Lantern restored with the dialog. Returns `error` in every case.
std::string fail_activate(const shell::AppHandle& app, std::uint64_t epoch, std::string error);
Status mark_active(const shell::AppHandle& app, const std::string& address);
Status mark_failed(const shell::AppHandle& app, const std::string& error);
void end_transition(const shell::AppHandle& app, std::uint64_t epoch);
// Asks every window but the keepalive to go, then calls `next` once none is
// left, retrying every 16 ms up to 32 times; a stale epoch drops `next`.
void when_panels_cleared(const shell::AppHandle& app, std::uint64_t epoch, std::uint32_t attempt,
                         std::function<void(Status)> next);
void request_destroy_panels(const shell::AppHandle& app);
void schedule_restore_default_ui(const shell::AppHandle& app, std::uint64_t epoch, bool notify);
Status ensure_keepalive(const shell::AppHandle& app);

// Starts a switch: the next epoch (returned), no load watched, exit
// suppressed, `TRANSITIONING` set.
std::uint64_t begin_switch();

// Any web view window other than `wynd-keepalive`.
bool has_user_window(const shell::AppHandle& app);

// Runs `task` on the main thread once `delay` has passed on the executor's
// clock; dropped when the application has ended by then.
void queue_main(const shell::AppHandle& app, std::chrono::milliseconds delay, std::function<void()> task);

// The start-up launch of a staged remote interface; true when a remote
// launch was carried out (or its switch started).
bool launch(const shell::AppHandle& app);
// Shows the load-failure dialog when the saved state carries an error.
void notify_saved_failure(const shell::AppHandle& app);
// Shows the load-failure dialog; its answer is not awaited.
void notify_load_failure(const shell::AppHandle& app);
// Opens the default interface again; refused while an update is required.
Status open_default_ui(const shell::AppHandle& app);

}  // namespace wynd::skin
