#include "app_identities/open_in_app.hpp"

namespace wynd::app_identities {

bool open_in_app(const shell::AppHandle&, std::string_view) { return false; }

}  // namespace wynd::app_identities
