#pragma once
// Ending this process for a relaunch. The relaunch script that opens the
// application again is built with the updater; until then the process only
// ends (status 0), and the user opens it again.

namespace wynd::shell {
class AppHandle;
}

namespace wynd::relaunch {

// Marks Desktop exited so the coming exit request passes; during an orderly
// quit only asks the shell to exit with status 0.
void restart(const shell::AppHandle& app);

}  // namespace wynd::relaunch
