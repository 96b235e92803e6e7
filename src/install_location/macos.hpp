#pragma once
// The install-location gate with this desktop's facts and file operations.
// On Linux a bundle needs installation only from a `/Volumes` path or a
// translocated path, which do not occur in practice; the facts that matter
// then (installed copies, versions, writability) are answered here from the
// bundle's Info.plist and the Applications folder. Copying into Applications
// and the relaunch script are built with the updater; until then a move
// fails with its error and the gate offers the manual install.

#include <filesystem>
#include <optional>
#include <string>

#include "install_location/gate.hpp"

namespace wynd::install_location::macos {

// The running `.app` bundle: the third ancestor of the executable.
std::optional<std::filesystem::path> running_bundle();

// A key of the bundle's Contents/Info.plist when it is a text.
std::optional<std::string> bundle_info(const std::filesystem::path& bundle, const std::string& key);

// The gate with this desktop's services.
Services services();

// Runs the gate; true lets start-up go on.
bool install();

}  // namespace wynd::install_location::macos
