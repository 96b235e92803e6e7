#pragma once
// The relaunch helper: a short /bin/sh script, started detached, that waits
// until this process has gone, opens the bundle again through the bundle's
// opener (Contents/MacOS/wynd-open) with --relaunch-activate, and falls back
// to running the bundle's executable itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/process.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::relaunch {

// The opener's file name inside a bundle's Contents/MacOS: it is started as
// `wynd-open <bundle> --args <arg>…` and answers whether the bundle's
// executable started (tools/wynd_open).
inline constexpr std::string_view OPENER_NAME = "wynd-open";

// The script run by /bin/sh -c. Its positional parameters $1 to $11 are pid,
// bundle, flag, fallback, opener, log_file, poll, max_polls, grace,
// retry_wait and max_attempts. It
//   1. checks every `poll` seconds, at most `max_polls` times, whether `pid`
//      still exists (kill -0; a zombie counts as gone: it has exited and only
//      waits to be reaped), and when it is still there logs
//      "aborted: pid <pid> did not exit within wait budget" and exits 1;
//   2. sleeps `grace` seconds;
//   3. runs `opener bundle --args flag` up to `max_attempts` times,
//      `retry_wait` seconds apart, and exits 0 at the first success;
//   4. logs "open failed after <max_attempts> attempts: <last output>";
//   5. execs `fallback flag` when the fallback is an executable regular file,
//      else logs "fallback executable unavailable: <fallback>" and exits 1.
// A log line is "<seconds> relaunch: <message>" appended to `log_file` (the
// seconds from /bin/date +%s, 0 when that fails); with an empty `log_file`
// nothing is written, and a failing append is ignored.
extern const std::string_view RELAUNCH_SCRIPT;

// `update-diagnostics.log` in the application's configuration folder; none
// when that folder cannot be named. Nothing is created.
std::optional<std::filesystem::path> macos_diagnostics_log(const shell::AppHandle& app);

// The relaunch command, unspawned: /bin/sh with "-c", RELAUNCH_SCRIPT,
// "wynd-relaunch", `pid`, `bundle`, "--relaunch-activate", `fallback`,
// `bundle`/Contents/MacOS/wynd-open, `log` or "", "0.05", "1200", "0.15",
// "0.25", "10" (a 60 s wait for `pid`, ten open attempts). It runs in "/",
// its three standard streams on the null device, in a process group of its
// own and without a parent-death signal, so it outlives this process.
base::SpawnOptions build_relaunch_command(std::uint32_t pid, const std::filesystem::path& bundle,
                                          const std::filesystem::path& fallback,
                                          const std::optional<std::filesystem::path>& log);

}  // namespace wynd::relaunch
