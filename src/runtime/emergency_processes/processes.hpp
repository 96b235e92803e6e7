#pragma once
// The runtime's process tree at an emergency stop: which processes belong to
// it, watched for a grace period and killed at its end. A process is named by
// its pid together with its start time, so a pid reused by an unrelated
// process is never adopted or signalled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"

namespace wynd::emergency_processes {

// One row of the process listing.
struct Process {
    std::uint64_t start = 0;  // start time after boot, in clock ticks
    std::uint32_t ppid = 0;
    std::uint32_t pgid = 0;
    friend bool operator==(const Process&, const Process&) = default;
};

// pid -> row, for the live (non-zombie) processes of the machine.
using Listing = std::map<std::uint32_t, Process>;

// The runtime and every descendant found so far, each with the row under
// which it was found. Only grows.
using Owned = std::map<std::uint32_t, Process>;

inline constexpr auto GRACE = std::chrono::seconds(5);
inline constexpr auto CYCLE = std::chrono::milliseconds(100);

// A parsed `/proc/<pid>/stat` line: pid, row and state letter. Nothing for a
// line that does not parse. The name field may hold spaces and parentheses;
// it ends at the last ')'.
struct StatLine {
    std::uint32_t pid = 0;
    char state = '?';
    Process row;
};
std::optional<StatLine> parse_stat(std::string_view text);

// The current processes, read from `proc_root` (normally /proc). Zombies and
// dead entries are skipped; a process that vanishes while it is read is
// skipped. Nothing when the folder cannot be read.
std::optional<Listing> listing(const std::filesystem::path& proc_root = "/proc");

// Adds to `owned`: the root (when listed and not yet owned), then, pass
// after pass, every listed process whose parent is owned AND listed with the
// start time recorded for it in `owned`, until a pass adds nothing. Children
// of a process that merely reuses a dead owned pid are never adopted.
void descendants(std::uint32_t root, const Listing& listing, Owned& owned);

// Owned pids (ascending) listed with the same start time.
std::vector<std::uint32_t> alive(const Owned& owned, const Listing& listing);

// One kill at the deadline: the pid, whether its process group goes first
// (the process leads its group), and the start time it must still have.
struct Kill {
    std::uint32_t pid = 0;
    bool group = false;
    std::uint64_t start = 0;
    friend bool operator==(const Kill&, const Kill&) = default;
};
std::vector<Kill> kill_plan(const Owned& owned, const Listing& listing);

// What the watch needs from the machine; tests replace it.
struct System {
    std::function<std::optional<Listing>()> list = [] { return listing(); };
    // Sends SIGKILL as planned; the default confirms the process through a
    // pidfd before signalling.
    std::function<void(const Kill&)> kill = [](const Kill& kill) { send_kill(kill); };
    base::Clock* clock = nullptr;  // nullptr: the default clock

    static void send_kill(const Kill& kill);
};

// Records the tree of `pid` now and starts the watch thread: it checks the
// tree every 100 ms, ends early once none of it is alive, and at the 5 s
// deadline kills whatever is still alive and writes
// "Wynd emergency runtime cleanup deadline reached." (or, when the listing
// fails then, "Wynd could not enumerate owned processes at the emergency
// deadline." and kills nothing). The caller joins the thread. An exception
// that escapes the watch ends the thread rather than the process; it sets
// `faulted` when one is given, so the caller learns that the cleanup failed.
std::thread stop_after_grace(std::uint32_t pid, System system = {},
                             std::shared_ptr<std::atomic<bool>> faulted = nullptr);

// The watch itself, on the calling thread (what the thread runs).
void watch(std::uint32_t pid, Owned owned, const System& system);

}  // namespace wynd::emergency_processes
