#pragma once
// The well-known folders on this desktop (XDG), for the bundle identifier:
//   config        $XDG_CONFIG_HOME/<bundle id>   (default ~/.config)
//   data          $XDG_DATA_HOME/<bundle id>     (default ~/.local/share)
//   cache         $XDG_CACHE_HOME/<bundle id>    (default ~/.cache)
//   home          $HOME
//   downloads     `xdg-user-dir DOWNLOAD` when it names a folder other than
//                 home, else ~/Downloads
//   applications  ~/Applications
//   resources     Contents/Resources of the running bundle: beside the
//                 folder of the executable (Contents/MacOS); fails with
//                 "Cannot locate Wynd's resources." when it is no folder
// An XDG variable that is unset, empty or not absolute is ignored. The
// folders are only named here, never created.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {

enum class Folder { config, data, cache, home, downloads, applications, resources };

// Fails with "The home folder is unknown." when HOME is unset or relative
// (and the folder depends on it).
Result<std::filesystem::path> well_known_folder(Folder folder, std::string_view bundle_identifier);

// The bundle's Contents/Resources for the executable `main_executable`
// (Contents/MacOS/<name>), when it is a folder.
Result<std::filesystem::path> resources_folder(const std::filesystem::path& main_executable);

}  // namespace wynd::shell
