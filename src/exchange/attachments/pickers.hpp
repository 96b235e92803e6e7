#pragma once
// The open panels pages ask for: pick_files (paths, for the remote
// interface's page), pick_folder (one folder) and the shared pick_paths.

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "shell/dialogs.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::attachments {

inline constexpr std::string_view FILE_PICKER_FAILED = "Could not open the file picker.";
inline constexpr std::string_view FOLDER_PICKER_FAILED = "Could not open the folder picker.";

// Shows the "Attach files" panel and waits for it (no time limit): the
// chosen paths in the panel's order, empty when cancelled. Blocks: call it
// on the blocking pool.
Result<std::vector<std::string>> pick_paths(const shell::AppHandle& app);

// The local paths of the panel's entries: a path as it is; a URL only with a
// hierarchical path and no host or "localhost", percent-decoded; anything
// else left out.
std::vector<std::string> local_paths(const std::vector<shell::PanelEntry>& entries);

// The page commands pick_files and pick_folder.
std::vector<dispatch::Command> commands();

}  // namespace wynd::attachments
