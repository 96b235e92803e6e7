#pragma once
// The desktop's on-screen window list, front to back, and the one reading
// of it (`list`).

#include <vector>

#include "base/error.hpp"
#include "window_list/row.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::window_list {

// The windows on screen now, front to back, from the desktop's window list.
// Blocks on the desktop; call it off the main thread.
Result<std::vector<Row>> list(const shell::AppHandle& app);

}  // namespace wynd::window_list
