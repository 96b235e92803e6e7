#include "main/dev_origin.hpp"

namespace wynd {

std::optional<std::string> dev_origin() { return std::nullopt; }

}  // namespace wynd
