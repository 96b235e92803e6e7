#pragma once
// The desktop's on-screen window list, front to back, and the one reading
// of it (`list`): the desktop's loosely typed entries become rows, and an
// entry that lacks what the rest of the system relies on is left out.

#include <optional>
#include <vector>

#include "platform/window_list.hpp"
#include "base/error.hpp"
#include "observation/window_list/row.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::window_list {

inline constexpr std::string_view LIST_FAILURE = "Wynd could not list the windows.";

// The row of one entry, or nullopt when the entry is not an object or one
// of its members breaks the rules: "number" and "ownerPid" integers from 0
// to 4294967295, "layer" any integer (floating numbers refused, even
// integral ones), "ownerName" and "name" texts or absent (empty), "bounds"
// an object with the four numbers, "alpha" a number or absent (1.0).
std::optional<Row> read_row(const platform::WindowEntry& entry);

// The windows on screen now, front to back. Fails with LIST_FAILURE only
// when the desktop gives no list; malformed entries are skipped. Any thread
// but the main thread's waits: it never posts to the main thread.
Result<std::vector<Row>> list(const shell::AppHandle& app);

}  // namespace wynd::window_list
