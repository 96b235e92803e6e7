#include "opener/opener.hpp"

#include "platform/workspace.hpp"

namespace wynd::opener {

Result<bool> open_url(std::string_view url) { return platform::open_url(url); }

}  // namespace wynd::opener
