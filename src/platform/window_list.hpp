#pragma once
// The window list facility: the windows on screen, every application's,
// front to back, as the desktop's window server lists them.
//
// The desktop the application runs on provides it
// (shell::Backend::window_list); modules reach it through the application
// handle. `on_screen` may be called from any thread but the main thread (it
// may ask the window server and wait). A desktop without a window list
// answers "This desktop lists no windows."
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace wynd::platform {

struct ListedWindow {
    std::int64_t owner_pid = 0;
    std::string owner_name;
    std::string name;
    std::int64_t layer = 0;  // 0 for normal windows, above for floating ones
    // Points, global coordinates: top-left origin on the primary screen, y down.
    double x = 0, y = 0, width = 0, height = 0;
    double alpha = 1;
    std::uint32_t number = 0;  // the window server's number
    friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    virtual Result<std::vector<ListedWindow>> on_screen() const {
        return base::fail("This desktop lists no windows.");
    }
};

}  // namespace wynd::platform
