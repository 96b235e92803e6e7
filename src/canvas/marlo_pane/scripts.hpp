#pragma once
// The canvas pane's page scripts, compiled in from src/canvas/marlo_pane/js/*.js
// (see cmake/bootstrap.cmake), so the text run under Node in the tests is
// the text the pane runs.
#include <string_view>

namespace wynd::marlo_pane {

// The text of js/<name>.js. An unknown name ends the process naming it.
std::string_view script(std::string_view name);

}  // namespace wynd::marlo_pane
