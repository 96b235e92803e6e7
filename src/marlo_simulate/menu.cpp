#include "marlo_simulate/menu.hpp"

namespace wynd::marlo_simulate {

Status install(const shell::AppHandle&, platform::Menu&) { return base::ok(); }

bool on_menu_event(const shell::AppHandle&, const std::string&) { return false; }

}  // namespace wynd::marlo_simulate
