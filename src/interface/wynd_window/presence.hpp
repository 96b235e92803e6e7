#pragma once
// Where the main window `window` is: closed, minimized, on another Space,
// covered by other applications' windows, or showing; and whether the window
// observer follows it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

#include "observation/window_list/window_list.hpp"

namespace wynd::wynd_window {

// One reading of `window`; all false and no number when it does not exist.
struct Facts {
    bool visible = false;
    bool miniaturized = false;
    bool on_active_space = false;
    bool focused = false;
    bool covered = false;
    // Present when only the window list can tell whether it is covered.
    std::optional<std::uint32_t> number;
};

enum class Presence { closed, minimized, elsewhere, covered, showing };
std::string_view to_string(Presence presence);

// The decision over the facts (with `covered` already settled), first match
// wins.
Presence decide(const Facts& facts);

// Whether another application's windows in front of window `number` in
// `rows` (front to back) hide more than 230 of 256 sample points of it.
bool covered(std::span<const window_list::Row> rows, std::uint32_t number, std::int32_t own_pid);

// The window's number as last read, 0 while unknown.
// (Written by each facts reading, cleared when `window` goes.)
inline std::atomic<std::uint32_t> NUMBER{0};

}  // namespace wynd::wynd_window

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window {

// Main thread: one reading of `window`. "Window presence requires the main
// thread" elsewhere; "Wynd's window has no window number" when its number
// does not fit 32 bits while only the window list can tell more.
Result<Facts> facts(const shell::AppHandle& app);

// The page commands, run whole on the blocking pool: each waits up to 2 s
// for the main thread, and `window_presence` then reads the window list
// where it runs (never on the task pool). `window_presence` answers where
// the window is; `window_display` the display id of its screen, or none.
Result<Presence> window_presence(const shell::AppHandle& app);
Result<std::optional<std::string>> window_display(const shell::AppHandle& app);
// The window's number for a window picture (never on the main thread).
Result<std::uint32_t> capture_number(const shell::AppHandle& app);

// After each on-screen window list the observer reads: tells the page
// (`wynd:window-presence-changed`) when the window's number, whether it is
// listed, or whether it is covered changed, or following just began.
void follow(const shell::AppHandle& app, std::span<const window_list::Row> rows);
// The observer stopped: tells the page once (`wynd:window-presence-unfollowed`).
void unfollow(const shell::AppHandle& app);
// Whether the observer follows the window (false once the lock is unusable).
bool window_presence_followed();
// `window` went: its number is unknown and it is followed no more, silently.
void forget_presence();

}  // namespace wynd::wynd_window
