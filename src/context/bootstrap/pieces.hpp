#pragma once
// The pieces of the page bootstrap script, compiled in from
// src/context/bootstrap/js/*.js (see cmake/bootstrap.cmake).
#include <string_view>

namespace wynd::bootstrap {

// The text of the piece whose file is js/<name>.js. An unknown name is a
// programming error: the process ends naming it.
std::string_view piece(std::string_view name);

}  // namespace wynd::bootstrap
