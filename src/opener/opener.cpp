#include "opener/opener.hpp"

namespace wynd::opener {

Result<bool> open_url(std::string_view) { return base::fail("Wynd cannot open outside links on this desktop."); }

}  // namespace wynd::opener
