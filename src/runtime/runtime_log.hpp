#pragma once
// runtime.log: the runtime's standard error, kept line by line by a thread of
// its own and rotated to runtime.previous.log past 4 MiB.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/process.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

inline constexpr std::uint64_t RUNTIME_LOG_LIMIT = 4u * 1024u * 1024u;

// `runtime.log` in `folder`, after creating the folder and its missing
// parents (mode 0700; existing folders keep theirs). Nothing when that fails:
// the runtime's standard error then goes to the null device.
std::optional<std::filesystem::path> runtime_log_in(const std::filesystem::path& folder);

// The log path in the application data folder, or nothing.
std::optional<std::filesystem::path> route_runtime_stderr(const shell::AppHandle& app);

// Starts the log keeper when both are given; otherwise closes the descriptor.
void keep_runtime_log(base::UniqueFd stderr_pipe, std::optional<std::filesystem::path> log);

// The keeper's loop on the calling thread: reads `fd` through an 8 KiB
// buffer, splits at LF and appends each piece with one LF (raw bytes). A
// piece longer than 64 KiB without LF is written in 64 KiB parts.
void run_log_keeper(base::UniqueFd fd, const std::filesystem::path& log);

}  // namespace wynd
