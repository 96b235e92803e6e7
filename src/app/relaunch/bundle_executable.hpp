#pragma once
// What a bundle's Contents/Info.plist says, and the executable it names.
//
// Depends on libplist and the standard library only: the bundle's opener
// (tools/wynd_open) compiles this file too, so both find a bundle's
// executable by the same rule.

#include <filesystem>
#include <optional>
#include <string>

namespace wynd::relaunch {

// The string value of `key` in `bundle`/Contents/Info.plist (XML or binary
// property list, at most 1 MiB). None when the file cannot be read or is not
// a dictionary, or the value is missing or not a string.
std::optional<std::string> info_string(const std::filesystem::path& bundle, const std::string& key);

// `bundle`/Contents/MacOS/<CFBundleExecutable>. None when Info.plist gives no
// string for the key, or the name is not exactly one plain path component:
// empty, holding a slash, "." and ".." all give none. Whether the
// file exists is not checked.
std::optional<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle);

}  // namespace wynd::relaunch
