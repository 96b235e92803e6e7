#pragma once
// The development server's origin, recorded once at set-up. This build
// records none, so it is always empty.
#include <optional>
#include <string>

namespace wynd {

std::optional<std::string> dev_origin();

}  // namespace wynd
