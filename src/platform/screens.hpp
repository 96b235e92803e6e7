#pragma once
// The screens facility: the displays attached to the desktop, in the
// system's own space (origin at the bottom-left corner of the primary
// screen, y upward, points), primary first, and a notice when they change.
//
// The desktop the application runs on provides it (shell::Facilities::screens);
// modules reach it through the application handle (app.facilities().screens).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace wynd::platform {

// A rectangle in the system's space: bottom-left origin, y upward.
struct SystemRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const SystemRect&, const SystemRect&) = default;
};

struct Screen {
    // The screen's number; absent when the desktop gives none.
    std::optional<std::uint32_t> number;
    SystemRect frame;
    // The part of the frame left free by panels and docks.
    SystemRect visible_frame;
    double scale = 1;
    double width_mm = 0;
    double height_mm = 0;
    bool built_in = false;
    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    virtual ~Screens() = default;

    // The attached screens, primary first. Main thread. A desktop without
    // screens answers an empty list.
    virtual std::vector<Screen> list() const = 0;

    // `handler` runs on the main thread after the screens changed (replaces
    // the previous handler; empty: none).
    virtual void on_change(std::function<void()> handler) = 0;
};

}  // namespace wynd::platform
