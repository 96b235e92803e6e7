#pragma once
// Quick Look previews of Folder items: the file list of a request and the
// three page commands.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/quick_look/quick_look.hpp"
#include "base/error.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::files {

inline constexpr std::string_view NOTHING_SELECTED = "Nothing selected.";
inline constexpr std::string_view NO_LONGER_AVAILABLE = "That file is no longer available.";

// The files to preview and the position of the selected one among them.
// Entries that resolve inside the Folder are kept in order (duplicates
// too); one that escapes it fails the whole request; one that does not
// resolve is dropped only when its plain path does not exist. The selected
// entry (`index`, lowered to the last; the first when absent) carries
// `rect`; when it was dropped the list starts at its first file without a
// rectangle. Blocks on the disk.
Result<std::pair<std::vector<quick_look::PreviewFile>, std::size_t>> preview(
    const std::string& cwd, const std::vector<std::string>& relative_paths, std::optional<std::uint64_t> index,
    std::optional<quick_look::CssViewportRect> rect);

// The printed line when the close after a rejected update failed.
std::string rejected_update_line(const std::string& error);

// The page commands quick_look_open, quick_look_update and quick_look_close;
// part of `commands()`.
std::vector<dispatch::Command> preview_commands();

}  // namespace wynd::files
