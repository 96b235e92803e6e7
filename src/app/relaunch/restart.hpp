#pragma once
// Starting the application again as a fresh process, from its bundle (after
// an update, when a required update is lifted, when the runtime confirms a
// restart, from the recovery window), or switching to another bundle. Both go
// through the relaunch helper (app/relaunch/command.hpp) and end this process.

#include <atomic>
#include <filesystem>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::relaunch {

// Set by the first restart or switch that goes on to start the helper;
// cleared only when that start fails. While set, later requests do nothing,
// so one helper at most is started.
inline std::atomic<bool> RELAUNCHING{false};

// Any thread. Marks Desktop's exit as allowed; during an orderly quit it only
// asks the shell to exit with status 0 (a quit is not turned into a
// relaunch). Otherwise, when the executable read at start lies in
// <name>.app/Contents/MacOS of a folder: starts the helper for that bundle
// (fallback: the executable Info.plist names, else the running one) and asks
// the shell to exit with status 0; while a relaunch is already under way it
// does nothing more. Not in a bundle, or when the helper cannot start
// ("Wynd could not launch the macOS relaunch helper: {error}" on standard
// error): the shell's own restart.
void restart(const shell::AppHandle& app);

// Any thread. Relaunches into `bundle` and ends this process: true when the
// process is on its way out (also when a relaunch was already under way);
// false when nothing started (Info.plist names no executable, or the helper
// could not start), so the caller handles it.
bool switch_to(const shell::AppHandle& app, const std::filesystem::path& bundle);

}  // namespace wynd::relaunch
