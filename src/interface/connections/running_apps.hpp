#pragma once
// The running catalogue applications, told to the runtime at start and
// again after every launch or quit of an application.

#include <nlohmann/json.hpp>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::connections {

// Registers the launch and quit observers (for the life of the process) and
// publishes once. Main thread.
void observe_running_apps(const shell::AppHandle& app);

// The running-applications line from what the desktop lists now:
// {"apps":[{"bundleId","path","startedAt"},…],"bundleIds":[…],"type":"running-apps"}.
nlohmann::ordered_json running_apps_line(const shell::AppHandle& app);

// Builds the line and hands it to the runtime (dropped without one).
void publish(const shell::AppHandle& app);

}  // namespace wynd::connections
