#pragma once
// Page rectangles: where something sits on a page, in the page's CSS pixels
// with the size of its viewport, and the mapping of such a rectangle into
// the points of a native view. No state; any thread.

#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::quick_look {

struct CssViewportRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double viewportWidth = 0;
    double viewportHeight = 0;
    friend bool operator==(const CssViewportRect&, const CssViewportRect&) = default;
};

// A rectangle in a native view's own coordinates, in points.
struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// Reads the record from an object with the six keys (undeclared keys are
// ignored) or an array of exactly six numbers in the order of the fields.
// `repeated` lists the JSON pointers of members that occurred twice in the
// text the value came from, and `pointer` is the value's own pointer, so a
// key given twice is refused. Any JSON number is read as a double. The
// message names the key (as `bounds.viewportHeight` when `name` is "bounds").
Result<CssViewportRect> read_css_viewport_rect(const nlohmann::ordered_json& value, std::string_view name,
                                               std::string_view pointer = "",
                                               std::span<const std::string> repeated = {});

// The rectangle mapped into a view of `view_width` × `view_height` points;
// `flipped` says the view's origin is its top-left corner. Nothing when a
// number is not finite, the rectangle or the view is empty, or the result
// does not overlap the view; an overlapping result is not clipped.
std::optional<ViewRect> css_rect_to_view_points(const CssViewportRect& rect, bool flipped, double view_width,
                                                double view_height);

}  // namespace wynd::quick_look
