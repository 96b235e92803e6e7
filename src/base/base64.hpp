#pragma once
// Base64 (RFC 4648, standard alphabet with padding) on libsodium.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::base {

std::string base64_encode(std::string_view bytes);

// Refuses characters outside the alphabet, bad padding and white space.
Result<std::string> base64_decode(std::string_view text);

}  // namespace wynd::base
