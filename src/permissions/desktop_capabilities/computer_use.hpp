#pragma once
// The computer-use helper the runtime may drive, when the bundle ships one.
#include <filesystem>

#include "base/process.hpp"

namespace wynd::desktop_capabilities {

// Sets WYND_COMPUTER_USE to `<parent of tools_dir>/Helpers/agent-desktop` when
// that names an existing regular file; otherwise, and for a folder without
// parent, changes nothing.
void computer_use_helper(base::Environment& env, const std::filesystem::path& tools_dir);

}  // namespace wynd::desktop_capabilities
