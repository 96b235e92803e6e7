#include "marlo_simulate/configure.hpp"

namespace wynd::marlo_simulate {

// The simulation itself is not built yet; without it there is nothing to add.
void configure(const shell::AppHandle&, base::Environment&) {}

}  // namespace wynd::marlo_simulate
