#pragma once
// The runtime's `experimentalUI` request: reads or switches the remote
// interface on the main thread, which answers the request with one
// `native-result` line.

#include <optional>
#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

// Posts the work to the main thread and returns at once. The answer is `Ok`
// with the interface status object or `Err` with {"message": <text>}, once
// the work is done (a switch answers when its runtime exchange is over). No
// answer when the main thread cannot be reached.
void from_runtime(const shell::AppHandle& app, std::string id, std::optional<bool> enabled);

}  // namespace wynd::skin
