#pragma once
// Links that an outside application of the catalogue handles natively.
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::app_identities {

// Opens `url` in the catalogue application whose web prefix it starts with
// and answers true; otherwise opens nothing and answers false. The catalogue
// is not built yet, so no link matches.
bool open_in_app(const shell::AppHandle& app, std::string_view url);

}  // namespace wynd::app_identities
