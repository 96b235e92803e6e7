#include "network/online.hpp"

namespace wynd::network::macos {
Status install(const shell::AppHandle&) { return base::ok(); }
}  // namespace wynd::network::macos
