#pragma once
// The account's Zoded UD grant applied to the interface choice.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

// Main thread. Applies the current Zoded UD grant to the interface choice.
// The interface choice is built with the main window subsystem; until then
// this does nothing.
void apply_release_grant(const shell::AppHandle& app);

}  // namespace wynd::skin
