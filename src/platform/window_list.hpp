#pragma once
// The window list facility: the windows on screen, every application's,
// front to back, as the desktop's window server lists them.
//
// The window server describes each window with a loosely typed entry, as
// macOS's does: normally an object whose members are integer or floating
// numbers, texts and objects, but any member may be missing or of another
// type, and an entry may not be an object at all. The `window_list` module
// applies its row rules to the entries on every desktop. The members:
//   "number"     the window server's number (an integer)
//   "ownerPid"   the owning process (an integer)
//   "layer"      0 for ordinary windows, above for floating ones (an integer)
//   "ownerName"  the owning application's name (a text)
//   "name"       the window's title (a text)
//   "bounds"     {"X","Y","Width","Height"} in points, global coordinates:
//                top-left origin on the primary screen, y down
//   "alpha"      the window's opacity, 0 to 1
//
// The desktop the application runs on provides it
// (shell::Facilities::window_list); modules reach it through the application
// handle. `on_screen` may be called from any thread, several at once; it
// never waits on the main thread. A desktop without a window list gives no
// list (nullopt).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd::platform {

using WindowEntry = nlohmann::json;

// The fields of a well-formed entry, for desktops and tests that know them.
struct ListedWindow {
    std::int64_t owner_pid = 0;
    std::string owner_name;
    std::string name;
    std::int64_t layer = 0;
    double x = 0, y = 0, width = 0, height = 0;
    double alpha = 1;
    std::uint32_t number = 0;
    friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};

// The entry of `window`, every member present.
WindowEntry entry_of(const ListedWindow& window);

class WindowList {
public:
    virtual ~WindowList() = default;
    // The entries front to back; nullopt when the window server gave no list.
    virtual std::optional<std::vector<WindowEntry>> on_screen() const { return std::nullopt; }
};

}  // namespace wynd::platform
