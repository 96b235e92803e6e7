#include "relaunch/restart.hpp"

#include "main/runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::relaunch {

void restart(const shell::AppHandle& app) {
    if (auto* desktop = desktop_of(app)) desktop->exited.store(true);
    app.exit(0);
}

}  // namespace wynd::relaunch
