#include "islands/islands.hpp"

namespace wynd::islands {
void start() {}
void visibility_changed(const shell::AppHandle&) {}
}  // namespace wynd::islands
