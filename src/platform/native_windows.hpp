#pragma once
// The native side of the application's windows that the render frames need
// beyond the shell's window calls: each window's number, its floating level
// and collection behaviour, whether it moves, is opaque, casts a shadow or
// ignores the mouse, its frame in the system's space, ordering it to the
// front, and the notice that a window moved or changed screen.
//
// The desktop the application runs on provides it
// (shell::Facilities::native_windows); modules reach it through the application
// handle. Every member runs on the main thread; a window that does not exist
// fails with "The window {label} no longer exists."

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/screens.hpp"

namespace wynd::platform {

struct WindowAttributes {
    // The window server's number of the window; 0 while it has none.
    std::uint64_t number = 0;
    std::int64_t level = 0;           // 0 normal, 3 floating
    std::uint64_t behaviour = 0;      // collection behaviour bits
    bool movable = true;
    bool opaque = true;
    bool shadow = true;
    bool ignores_mouse = false;
    friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

// Where a window is and whether it can be seen.
struct WindowPlacement {
    bool visible = false;          // ordered in (a minimized window may still be)
    bool minimized = false;
    bool on_active_space = true;   // on the workspace being shown (or on all)
    bool key = false;              // holds the keyboard focus
    bool unobscured = true;        // some part of it can be seen
    // The number of the screen holding it; none when it is on no screen.
    std::optional<std::uint32_t> screen;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The frames of a window's three standard title-bar buttons (close,
// minimize, zoom) in the window's own coordinates, as far as it has them.
struct StandardButtons {
    std::optional<SystemRect> close, minimize, zoom;
    friend bool operator==(const StandardButtons&, const StandardButtons&) = default;
};

class NativeWindows {
public:
    virtual ~NativeWindows() = default;

    virtual Result<WindowAttributes> attributes(std::string_view label) const = 0;
    virtual Status set_level(std::string_view label, std::int64_t level) = 0;
    virtual Status set_behaviour(std::string_view label, std::uint64_t behaviour) = 0;
    virtual Status set_movable(std::string_view label, bool movable) = 0;
    virtual Status set_opaque(std::string_view label, bool opaque) = 0;
    virtual Status set_shadow(std::string_view label, bool shadow) = 0;
    virtual Status set_ignores_mouse(std::string_view label, bool ignores) = 0;

    // The window's frame in the system's space.
    virtual Result<SystemRect> frame(std::string_view label) const = 0;
    // Moves and sizes the window; the move notice may come from inside this
    // call (as on macOS) or later.
    virtual Status set_frame(std::string_view label, const SystemRect& frame) = 0;
    // Brings the window in front of the others of its level.
    virtual Status order_front(std::string_view label) = 0;
    // Sends the window behind every other window.
    virtual Status order_back(std::string_view label) = 0;

    virtual Result<WindowPlacement> placement(std::string_view label) const = 0;
    // The standard buttons; none on a desktop whose windows have none.
    virtual Result<std::optional<StandardButtons>> standard_buttons(std::string_view label) const {
        (void)label;
        return std::optional<StandardButtons>{};
    }
    // Moves the standard buttons present to `frames` and gives them `alpha`
    // (nothing on a desktop whose windows have none).
    virtual Status place_standard_buttons(std::string_view label, const StandardButtons& frames, double alpha) {
        (void)label, (void)frames, (void)alpha;
        return base::ok();
    }
    // `handler` runs on the main thread with the window's label after a
    // window moved or changed screen (replaces the previous handler).
    virtual void on_moved(std::function<void(const std::string& label)> handler) = 0;
};

}  // namespace wynd::platform
