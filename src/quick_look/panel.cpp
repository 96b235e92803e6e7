#include "quick_look/panel.hpp"

namespace wynd::quick_look::panel {
void shutdown() {}
}  // namespace wynd::quick_look::panel
