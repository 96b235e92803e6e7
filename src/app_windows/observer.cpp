#include "app_windows/observer.hpp"

namespace wynd::app_windows {
void start(const shell::AppHandle&) {}
void stop() {}
}  // namespace wynd::app_windows
