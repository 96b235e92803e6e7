#pragma once
// Opening outside URLs and paths with the desktop's default handlers.
//
// Only the URL opener is here so far, and it opens nothing: the desktop
// integration that launches handlers belongs to the main window's subsystem.
// Callers already treat a failed open as the user-visible case it is.

#include <string_view>

#include "base/error.hpp"

namespace wynd::opener {

// Opens `url` with its handler: true when the handler ran (or still runs
// after 2 s), an error when it could not be started.
Result<bool> open_url(std::string_view url);

}  // namespace wynd::opener
