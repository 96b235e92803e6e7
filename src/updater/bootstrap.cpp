#include "updater/bootstrap.hpp"

namespace wynd::updater {

std::string bootstrap(std::string_view) { return "window.__WYND_DESKTOP__={};"; }

}  // namespace wynd::updater
