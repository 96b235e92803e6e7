#include "edit_menu_dimming/dimming.hpp"

namespace wynd::edit_menu_dimming {
void forget(const shell::AppHandle&, const std::string&) {}
}  // namespace wynd::edit_menu_dimming
