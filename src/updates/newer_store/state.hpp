#pragma once
// The newer-store refusal as the application core sees it.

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
// Main thread. Shows the newer-store alert while refused (a refusal held and
// no history copy open) and acts on the user's choice; true when it took
// over the launch (it then closes the launch panel and ends the boot itself),
// false when not refused (nothing done).
bool show(const shell::AppHandle& app);
// Runs the orderly quit on a thread of its own and returns at once.
void quit(const shell::AppHandle& app);
}  // namespace macos

}  // namespace wynd::newer_store
