#include "marlo_pane/close.hpp"

namespace wynd::marlo_pane::mac {
void close(const shell::AppHandle&) {}
void close_alpha(const shell::AppHandle&) {}
}  // namespace wynd::marlo_pane::mac
