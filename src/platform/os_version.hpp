#pragma once
// The operating system's version as the desktop reports it. The Linux
// desktops stand in for a supported macOS (15.0). The headless desktop takes
// another version from WYND_HEADLESS_OS_VERSION ("14.6.1"), so a whole-process
// test can run the version gate; in-process tests set it directly.

#include <optional>
#include <string_view>

#include "macos_support/macos_support.hpp"

namespace wynd::platform {

macos_support::OsVersion os_version();

// Reads "major[.minor[.patch]]"; none for anything else.
std::optional<macos_support::OsVersion> parse_os_version(std::string_view text);

// Overrides the answer (none restores it). For tests.
void set_os_version(std::optional<macos_support::OsVersion> version);

}  // namespace wynd::platform
