#pragma once
// The one-shot path-swap mode: `wynd-desktop --swap-paths <a> <b>` exchanges
// two paths atomically and exits instead of starting the application.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wynd::app_swap {

// Exchanges what the two paths name in one atomic step (renameat2 with
// RENAME_EXCHANGE). Both paths must exist and lie on the same file system.
// Errors: "A path holds a NUL byte." or the system's error text.
std::expected<void, std::string> swap(std::string_view a, std::string_view b);

// Serves the swap mode when the first argument after the program name is
// exactly "--swap-paths": swaps, writes one notice line to the system log and
// answers the exit status (0 swapped, 1 failed). Answers nothing otherwise.
std::optional<int> command_main(int argc, const char* const* argv);

}  // namespace wynd::app_swap
