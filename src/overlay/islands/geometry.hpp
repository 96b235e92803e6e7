#pragma once
// The rectangles that islands, displays and several replies share, and the
// two pure computations over them: which display owns an island and where it
// fits (`place`), and the non-overlapping cover of a frame's input rectangles
// (`input_covering`).
//
// Global space: points, origin at the top-left corner of the primary display,
// y downward. A frame-local rectangle is a global one minus its display's
// origin. Nothing here calls the desktop or takes a lock.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json.hpp"

namespace wynd::islands::geometry {

using Json = nlohmann::ordered_json;

struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // The four numbers compared with `==` (so -0 equals +0 and NaN nothing).
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// One display as islands see it: its whole area and the part left free by
// the menu bar and the Dock.
struct Display {
    std::string id;
    Bounds bounds;
    Bounds visible_bounds;
    friend bool operator==(const Display&, const Display&) = default;
};

// Where one island sits.
struct Placement {
    std::string id;
    Bounds bounds;
    std::string owner_display;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Written as {"x","y","width","height"}; a non-finite number as null.
void to_json(Json& json, const Bounds& bounds);
Json to_json(const std::optional<Bounds>& bounds);
// {"id","bounds","visibleBounds"}.
void to_json(Json& json, const Display& display);
// {"id","bounds","ownerDisplay"}.
void to_json(Json& json, const Placement& placement);

// Reads a Bounds at `pointer` of a tracked read (`value` is the value there):
// an object with "x", "y", "width" and "height", each a number given exactly
// once (other members ignored), or an array of exactly four numbers.
Result<Bounds> read_bounds(const base::json::Read& read, std::string_view pointer, const Json& value);
// The same for a whole text.
Result<Bounds> read_bounds(std::string_view text);

// Owner display and fitted rectangle of one island; nothing without displays.
std::optional<Placement> place(std::string id, const Bounds& requested, std::span<const Display> displays);

// The non-overlapping, merged cover of the valid rectangles of `rects`
// (finite, width and height above zero), band by band, then merged
// vertically. Its work grows with the square of the number of rectangles.
std::vector<Bounds> input_covering(std::span<const Bounds> rects);

}  // namespace wynd::islands::geometry
