#pragma once
// The runtime's `experimentalUI` request: reads or switches the remote
// interface on the main thread, which answers the request itself.
//
// Until the remote interface's switching is built, every request answers
// {"message":"Zoded UD is unavailable in this release channel."}, as a
// release channel without the interface does.

#include <optional>
#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

inline constexpr std::string_view UNAVAILABLE_IN_CHANNEL = "Zoded UD is unavailable in this release channel.";

// Posts the work to the main thread and returns at once; the main thread
// writes the one reply. No reply when the main thread cannot be reached.
void from_runtime(const shell::AppHandle& app, std::string id, std::optional<bool> enabled);

}  // namespace wynd::skin
