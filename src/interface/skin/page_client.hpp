#pragma once
// The runtime's page client, compiled in from runtime/client/*.js (see
// cmake/bootstrap.cmake).
#include <string_view>

namespace wynd::skin {

// The text of runtime/client/<name>.js; an unknown name ends the process.
std::string_view page_client(std::string_view name);

}  // namespace wynd::skin
