#pragma once
// The network's reachability as shown to pages; its observers are built with
// the observation subsystem. Until then the network counts as reachable.

#include <atomic>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::network {
struct Online {
    std::atomic<bool> online{true};
};
namespace macos {
Status install(const shell::AppHandle& app);
}  // namespace macos
}  // namespace wynd::network
