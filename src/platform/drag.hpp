#pragma once
// The drag facility: dragging things out of the application's windows into
// other applications. A file drag starts from one of our windows while the
// left button is held, offers copy, link and generic moves, and reports the
// end of its session on the main thread.
//
// The desktop the application runs on provides it (shell::Backend::drag);
// modules reach it through the application handle. The default answers as a
// desktop without drags: nothing starts.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::platform {

inline constexpr std::string_view NO_DRAG_EVENT = "Could not create a mouse event for the drag.";

class Drag {
public:
    virtual ~Drag() = default;

    // Main thread. Starts dragging the file at `path` (as its URL) out of the
    // window `label`, shown as the file's icon at 48 by 48 points centred on
    // the pointer. `ended` runs once, on the main thread, when the session
    // ends. Answers whether a session started (false when the window has
    // nothing to drag from); fails with the desktop's sentence when the
    // window cannot be reached, or NO_DRAG_EVENT.
    virtual Result<bool> drag_file(std::string_view label, const std::string& path, std::function<void()> ended) {
        (void)label;
        (void)path;
        (void)ended;
        return false;
    }
};

}  // namespace wynd::platform
