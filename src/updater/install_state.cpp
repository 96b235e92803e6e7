#include "updater/install_state.hpp"


namespace wynd::updater {

bool enabled() { return enabled(Environment::built_in()); }

Status install_downloaded(const shell::AppHandle&) { return base::ok(); }

}  // namespace wynd::updater
