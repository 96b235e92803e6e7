#pragma once
// The workspace facility: handing things to the desktop to open outside the
// application (the default browser for web links, the file manager for file
// URLs).
//
// The desktop the application runs on provides it (shell::Backend::workspace);
// modules reach it through the application handle (AppHandle::workspace),
// which keeps it alive for as long as they hold the handle, also on a worker
// thread while the process exits.

#include <string_view>

#include "base/error.hpp"

namespace wynd::platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens `url` with the desktop's default handler: true when the handler
    // was started, false when the desktop declined, an error when it could
    // not try (no handler, or the desktop's own error).
    // Any thread; it may block briefly, so callers on the main thread or the
    // task pool run it on the blocking pool.
    // A desktop that cannot open anything outside answers the error "Wynd
    // cannot open outside links on this desktop."
    virtual Result<bool> open_outside(std::string_view url) = 0;
};

}  // namespace wynd::platform
