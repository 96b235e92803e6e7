#pragma once
// Opening the projects over a throw-away copy of the store's history: a
// second runtime whose data root is a fresh private folder and which is told
// which history to copy into it. The runtime does the copying; the desktop
// prepares the folder, starts the runtime, and removes the folder again once
// that runtime and everything it started have exited.
//
// The copy folder lives in a private folder of this user's cache folder
// (`<cache>/history-copies`, mode 0700), never in a shared temporary folder
// where another user could plant or read it.
#include <chrono>
#include <filesystem>
#include <sys/types.h>

#include "base/error.hpp"
#include "runtime/host.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::newer_store {

inline constexpr const char* HISTORY_COPY_SCRIPT =
    "window.__WYND_HISTORY_COPY__=true;window.dispatchEvent(new Event('wynd:history-copy'));";

// Starts a runtime over a fresh copy of `history` in this process's copy
// folder (`wynd-history-copy-{pid}/data` in the private parent). On success
// the boot is re-armed with a focused main-window show and the parallel
// waiter finishes it; on failure nothing in Desktop changed.
Status open_history_copy(const shell::AppHandle& app, const std::filesystem::path& history);

// The same from a prepared runtime command (tests give the stand-in's): adds
// WYND_DATA_ROOT and WYND_HISTORY_COPY_OF, starts it, moves its emergency
// handle into Desktop, re-arms the boot and starts the waiter (the
// application's RuntimeLauncher's `await_boot`; "Runtime unavailable"
// without one). `copy_folder` is removed once this runtime's tree has exited
// (discard_history_copy), or at once when the runtime does not start.
Status open_history_copy_with(const shell::AppHandle& app, RuntimeCommand command,
                              const std::filesystem::path& copy_folder, const std::filesystem::path& data_root,
                              const std::filesystem::path& history);

// `<cache>/history-copies`, made (mode 0700) when missing. Refused when it is
// a symbolic link or not a folder, belongs to another user, or is open to
// group or others.
Result<std::filesystem::path> private_copy_parent(const std::filesystem::path& cache_folder);

// A fresh `<parent>/wynd-history-copy-{pid}` holding an empty `data` folder
// (both 0700); a leftover folder of that name is removed first. Gives the
// copy folder (its `data` is the data root).
Result<std::filesystem::path> fresh_copy_folder(const std::filesystem::path& parent, pid_t pid);

// Removes `path` and, when it is a folder, everything in it, never following
// a symbolic link (a link is removed, not its target). Nothing there is
// success.
Status remove_tree(const std::filesystem::path& path);

// Waits (at most `limit`) until no process of the copy's runtime process
// group is alive, then removes the copy folder. Nothing to do without an
// open copy. When the group outlives the wait, the folder stays, one line
// says so and the answer is false (true otherwise). Called when the copy's
// runtime failed, when the process quits or restarts after stopping the
// runtime, and before another copy is opened.
bool discard_history_copy(std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace wynd::newer_store
