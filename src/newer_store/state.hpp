#pragma once
// The newer-store refusal as the application core sees it. The alert and its
// actions are built with the newer-store flow; until then a held refusal is
// not shown here (`show` answers that it did not take over the launch).

#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::newer_store {

// A refusal is held and no project history copy is open: the interface stays
// inert behind the newer-store alert.
bool in_refused_state();

// Page `label` finished loading while a history copy is open: tells it.
void replay_history_copy(const shell::AppHandle& app, const std::string& label);

namespace macos {
// Shows the newer-store alert when a refusal is held; true when it took over
// the launch (it then closes the launch panel and ends the boot itself).
bool show(const shell::AppHandle& app);
}  // namespace macos

}  // namespace wynd::newer_store
