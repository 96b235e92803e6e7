#pragma once
// Opening outside URLs and paths with the desktop's default handlers.
//
// The desktop the application runs on does the opening (the default browser
// for web links, the file manager for file URLs); the headless desktop
// records what it was asked to open. Callers treat a failed open as the
// user-visible case it is.

#include <string_view>

#include "base/error.hpp"

namespace wynd::opener {

// Opens `url` with its handler: true when the handler was started, false
// when the desktop declined, an error when it could not be tried (no
// desktop to hand it to, or the desktop's own error). Any thread; it may
// block briefly, so callers on the main thread or the task pool run it on
// the blocking pool.
Result<bool> open_url(std::string_view url);

}  // namespace wynd::opener
