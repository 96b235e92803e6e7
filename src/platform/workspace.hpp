#pragma once
// Handing an address to the desktop to open outside the application (the
// default browser for web links, the file manager for file URLs). The
// desktop the application runs on installs its way of doing it; the headless
// desktop records the address instead of launching anything.

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace wynd::platform {

// Opens `url` with the desktop's default handler: true when the handler was
// started, false when the desktop declined, an error when it could not try.
// Called from any thread.
using UrlOpener = std::function<Result<bool>(std::string_view url)>;

// Installs the opener of the desktop identified by `owner`, replacing any
// other. Thread-safe.
void install_url_opener(const void* owner, UrlOpener opener);
// Removes the opener when `owner` is the one that installed it.
void remove_url_opener(const void* owner);

// Opens `url` through the installed opener; without one: "Wynd cannot open
// outside links on this desktop."
Result<bool> open_url(std::string_view url);

}  // namespace wynd::platform
