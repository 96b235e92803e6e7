#pragma once
// The input shape facility: which parts of a window take the mouse, set for
// several windows in one transaction. Outside its shape a window lets clicks
// through to the windows behind it.
//
// The desktop the application runs on provides it
// (shell::Facilities::input_shapes). Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace wynd::platform {

// A rectangle in a window's own space: points, top-left origin, y downward.
struct LocalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const LocalRect&, const LocalRect&) = default;
};

class ShapeTransaction {
public:
    virtual ~ShapeTransaction() = default;
    // Records the shape of the window numbered `window` (its rectangles in
    // order, unchanged). Fails with "Could not allocate event shape" when the
    // shape cannot be built.
    virtual Status set_shape(std::uint64_t window, std::span<const LocalRect> rects) = 0;
    // Records what the window numbered `window` draws (its rectangles in
    // order, unchanged), independent of its input shape. Where nothing
    // composites the screen, a window's transparent parts would cover what
    // lies beneath with black: such a desktop paints nothing of the window
    // outside these rectangles. A desktop that composites keeps the whole
    // window (its transparent parts show what lies beneath).
    virtual Status set_drawn_shape(std::uint64_t window, std::span<const LocalRect> rects) = 0;
    // Applies every recorded shape at once.
    virtual void commit() = 0;
};

class InputShapes {
public:
    virtual ~InputShapes() = default;

    // Opens the desktop's shape service; the desktop's own sentence when it
    // has none.
    virtual Status open() = 0;
    // Whether the opened service offers the named function.
    virtual bool has_function(std::string_view name) const = 0;
    // A new transaction; nullptr when the service cannot make one.
    virtual std::unique_ptr<ShapeTransaction> begin() = 0;
};

}  // namespace wynd::platform
