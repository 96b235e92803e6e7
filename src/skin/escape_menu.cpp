#include "skin/escape_menu.hpp"

namespace wynd::skin {

bool on_tray(const shell::AppHandle&, const std::string&) { return false; }

}  // namespace wynd::skin
