#include "marlo_pane/sign_in.hpp"

namespace wynd::marlo_pane::mac {

void ask_sign_in(const shell::AppHandle&, Pane&) {}
void settle_sign_in(Pane&) {}

}  // namespace wynd::marlo_pane::mac
