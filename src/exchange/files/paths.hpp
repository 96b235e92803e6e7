#pragma once
// Folder item paths. Pages name an item by the Folder (the runtime's working
// folder, `cwd`, resolved again on every call and never stored) and the
// item's path relative to it. `resolve_within` turns such an address into
// one canonical path that lies inside the Folder after every symbolic link
// is resolved; a bare file name that is not at the top of the Folder is
// looked for below it (`locate_by_basename`). `absolute_path` reads a full
// or home-relative path for the one command that reveals any path.
//
// Every function here blocks on the disk: callers run them on the blocking
// pool. They hold no state, so any number may run at once. Errors are one
// plain sentence for the page; paths in them are shown with every invalid
// UTF-8 sequence replaced by U+FFFD, and {error} parts are the system's
// text followed by " (os error N)".

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::files {

inline constexpr std::string_view PATH_ESCAPES = "Path escapes the Folder.";
inline constexpr std::string_view STOPPED_SEARCHING = "Stopped searching the Folder.";
inline constexpr std::string_view NOT_A_FULL_PATH = "Not a full path.";
inline constexpr std::string_view NO_HOME = "Cannot locate the home folder.";

// Entries the fallback search examines at most.
inline constexpr std::size_t SEARCH_LIMIT = 20'000;

// The canonical path (every link, "." and ".." resolved) inside the Folder
// `cwd` of `relative`, which may name the Folder itself ("" or "."), a
// folder or a file: callers check the kind they need.
Result<std::string> resolve_within(std::string_view cwd, std::string_view relative);

// The canonical path of the one regular file named `name` below the
// canonical Folder `folder`, searching at most SEARCH_LIMIT entries; hidden
// folders and "node_modules" are never listed and links never followed.
Result<std::string> locate_by_basename(const std::string& folder, std::string_view name);

// `path` as a full path: "~" and "~/…" are read against `home`; nothing is
// resolved and existence is not tested.
Result<std::string> absolute_path(std::string_view path, const std::optional<std::string>& home);

// The system's text for `error_number` followed by " (os error N)".
std::string os_error(int error_number);

// `path` as text for messages and replies: invalid UTF-8 replaced by U+FFFD.
std::string shown(std::string_view path);

// The canonical path of `path` (realpath), or the system's error text.
Result<std::string> canonical(const std::string& path);

// Whether `path` is `folder` or lies below it, by whole components compared
// byte for byte.
bool inside(std::string_view folder, std::string_view path);

}  // namespace wynd::files
