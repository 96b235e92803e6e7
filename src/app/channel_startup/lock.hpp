#pragma once
// The single-instance lock shared by every release version: an exclusive
// advisory lock on `~/.wynd/desktop.lock`, plus asking other running copies
// (including retired identities that predate the lock) to quit.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/channel_startup/handoff_message.hpp"
#include "app/channel_startup/running_copies.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::channel_startup {

// A release identity: display name and bundle identifier.
struct Identity {
    std::string name;
    std::string identifier;
};

// What became of a launch handed to the running copy of this very copy.
enum class HandOff {
    taken,    // the running copy took it: this process ends without a word
    closing,  // the running copy has begun to end: wait for the lock instead
    refused,  // not taken (no answer, another refusal): ask it to quit
};

// Everything the lock reads from outside, so tests can set each part.
struct LockContext {
    std::optional<std::filesystem::path> home;  // HOME; none when unset
    std::string own_name;                       // the running channel's display name
    // The running channel's entry first, then every retired entry in key order.
    std::vector<Identity> identities;
    RunningCopies* copies = nullptr;
    base::Clock* clock = nullptr;
    // Turns the main run loop for about the given time (0.1 s steps while
    // waiting for another copy to quit).
    std::function<void(std::chrono::milliseconds)> turn_loop;
    // This process's bundle folder; none when it does not run from one.
    std::optional<std::filesystem::path> own_bundle;
    // When the lock is held by this very copy (the running channel's
    // identity, the same bundle folder): hands this launch to it. Taken, this
    // process ends without a word; closing, it waits for the lock (as long
    // as for a copy asked to quit, in kQuitStep turns) and runs in place of
    // the ending copy, or shows the "starting" alert when the lock stays
    // held; refused, the holder is asked to quit like another copy.
    std::function<HandOff(const RunningCopy& holder)> hand_off;
    // Called once the lock is held, before this process's id is written.
    std::function<void()> on_locked;
    // Called when the lock, once held, is given up again because this
    // process's id could not be written: before it is released, so what
    // on_locked started ends before another copy can take the lock.
    std::function<void()> on_lock_given_up;
};

// How long another copy may take to quit after "Quit & Reopen".
inline constexpr std::chrono::seconds kQuitWait{20};
inline constexpr std::chrono::milliseconds kQuitStep{100};

// One exclusive non-blocking lock attempt: true when held now, false when
// another process holds it, else the system's error.
Result<bool> lock(int fd);

// Asks whether the other copy may quit, quits it and waits for it; true when
// it has ended.
bool quit_other(const RunningCopy& other, const LockContext& context);

// The lock with the given context: the locked descriptor, or -1 when this
// process must not run (the user has been told, or chose it).
int acquire_with(const LockContext& context);

// The identities of the built-in registry: the running channel's entry, then
// every retired entry in key order. Stops the process when the registry lacks
// a display name ("channel app name") or an identifier ("release identifier").
std::vector<Identity> registry_identities();

// The lock for this process: the registry's identities, HOME, the running
// copies on this desktop and the application's run loop. Main thread, before
// the event loop. Holding the lock, this process also takes launches of
// this copy from the handoff socket beside the lock file (handoff_socket.hpp)
// and hands them to the application as opened URLs or a reopen; when this
// very copy already runs, `launch` goes to it instead and -1 is returned
// (unless that copy answers that it is closing: this one then waits to take
// the lock, see LockContext::hand_off).
int acquire(const shell::AppHandle& app, const LaunchRequest& launch);

// After the loop: stops taking launches (the handoff socket goes), then
// closes the lock descriptor when there is one (fd >= 0).
void release(int fd);

// Tells the handoff which launches to refuse as "closing": `ending` answers
// true once the application has begun to end (a quit, a restart). It is
// asked on the handoff server's thread, so it must be callable from any
// thread and must not hold the application. Once per application; without
// one, only the end of the loop refuses launches.
void set_ending_check(const shell::AppHandle& app, std::function<bool()> ending);

// What this process's handoff server does with a launch: refused as
// "closing" once the application has begun to end (its ending check, the end
// of its loop, the application gone), otherwise posted to the main thread as
// opened URLs or a reopen. Holds the application only while it posts.
std::function<HandoffAnswer(LaunchRequest request)> launch_handler(const shell::AppHandle& app);

// The lock file's path under a home folder.
std::filesystem::path lock_path(const std::filesystem::path& home);

}  // namespace wynd::channel_startup
