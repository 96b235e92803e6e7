#include "skin/active.hpp"

namespace wynd::skin {

bool is_active(const shell::AppHandle&) { return false; }

std::optional<std::string> origin() { return std::nullopt; }

}  // namespace wynd::skin
