#pragma once
// Two native dialogs for pages: the save panel that chooses where an
// exported log archive goes (save_export_path) and an error alert
// (show_error).

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::export_log {

inline constexpr std::string_view SAVE_PANEL_FAILED = "Could not open the save panel.";

// `path` with ".tar.gz" as its extension (byte-wise, case-sensitive).
std::string archive_path(std::string_view path);

Status register_commands();

}  // namespace wynd::export_log
