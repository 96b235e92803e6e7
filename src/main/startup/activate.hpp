#pragma once
// Bringing the application forward: the implementation behind
// runtime/lifecycle.hpp's `activate_app`, the one operation that does it.
// Any thread.

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

void bring_app_forward(const shell::AppHandle& app);

}  // namespace wynd
