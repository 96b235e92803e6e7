#include "skin/release_grant.hpp"

namespace wynd::skin {

void apply_release_grant(const shell::AppHandle&) {}

}  // namespace wynd::skin
