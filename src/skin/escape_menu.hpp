#pragma once
// The status item's escape menu of the remote interface, as the menu event
// handler asks it. The remote interface's window is not built yet: no
// escape menu exists, so no id is taken.

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

// Takes the escape menu's ids; true when it did.
bool on_tray(const shell::AppHandle& app, const std::string& id);

}  // namespace wynd::skin
