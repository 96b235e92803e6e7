#pragma once
// The resolved light or dark appearance; its observer is built with the main
// window subsystem.

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::appearance {
struct Resolved {};
namespace macos {
Status install(const shell::AppHandle& app);
}  // namespace macos
}  // namespace wynd::appearance
