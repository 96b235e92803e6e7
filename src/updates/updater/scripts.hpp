#pragma once
// The updater's page scripts, compiled in from src/updates/updater/js/*.js (see
// cmake/bootstrap.cmake).
#include <string_view>

namespace wynd::updater {

// The text of the script whose file is js/<name>.js. An unknown name is a
// programming error: the process ends naming it.
std::string_view script(std::string_view name);

}  // namespace wynd::updater
