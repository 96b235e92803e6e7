#include "connections/running_apps.hpp"

namespace wynd::connections {
void observe_running_apps(const shell::AppHandle&) {}
}  // namespace wynd::connections
