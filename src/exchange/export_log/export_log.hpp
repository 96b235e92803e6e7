#pragma once
// Two native dialogs for pages: the save panel that chooses where an
// exported log archive goes (save_export_path) and an error alert
// (show_error).

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::export_log {

inline constexpr std::string_view SAVE_PANEL_FAILED = "Could not open the save panel.";

// `path` with ".tar.gz" as its extension (byte-wise, case-sensitive).
std::string archive_path(std::string_view path);

// The page commands save_export_path and show_error.
std::vector<dispatch::Command> commands();

}  // namespace wynd::export_log
