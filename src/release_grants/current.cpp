#include "release_grants/current.hpp"

namespace wynd::release_grants {

Grants current(const shell::AppHandle&) { return Grants{}; }

}  // namespace wynd::release_grants
