#pragma once
// The operating-system version gate: the application refuses to run on a
// system older than macOS 15 and offers Software Update instead. The version
// comes from the desktop's os-version facility; the GTK desktop reports Linux
// as the oldest supported version, so on Linux the gate always admits.

#include <functional>
#include <string>

#include "platform/os_version.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::macos_support {

using platform::OsVersion;

// Opens an outside URL; true when the opener ran and reported success.
using UrlOpener = std::function<bool(const std::string& url)>;

// The gate for a given version: admits major 15 and later; otherwise shows the
// version alert (and, when Software Update cannot be opened, a second alert)
// and refuses. Main thread only (it shows start-up alerts).
bool admit_version(const OsVersion& version, const UrlOpener& open_url);

// The gate for the system the application runs on: its desktop answers the
// version and opens Software Update.
bool admit(const shell::AppHandle& app);

}  // namespace wynd::macos_support
