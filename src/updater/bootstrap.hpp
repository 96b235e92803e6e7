#pragma once
// The updater's page script.
#include <string>
#include <string_view>

namespace wynd::updater {

// The page script that defines `window.__WYND_DESKTOP__` for the installed
// version. Until the updater is built the object is defined empty; its
// release-grant and update members come with the updater.
std::string bootstrap(std::string_view installed_version);

}  // namespace wynd::updater
