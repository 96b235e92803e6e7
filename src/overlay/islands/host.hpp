#pragma once
// The island host: the one record of all islands of all render frames (the
// displays and which frame sits on which, every frame's last publication,
// where each island is placed, the pointer, the drag in progress and the
// revision pages use to detect stale publications), and its operations.
//
// Every operation is called with the `islands::Islands` lock held. Island ids
// and frame labels compare as bytes (std::string's order), so every map here
// is in that order.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "overlay/islands/geometry.hpp"

namespace wynd::islands {

using geometry::Bounds;
using geometry::Display;
using geometry::Json;
using geometry::Placement;

// The pointer in global space and the pressed buttons (bit 0: left).
struct Cursor {
    double x = 0;
    double y = 0;
    std::uint64_t buttons = 0;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};
void to_json(Json& json, const Cursor& cursor);

// A raw pointer reading in the system's coordinates (origin at the primary
// display's bottom-left corner, y upward).
struct Sample {
    double x = 0;
    double y = 0;
    std::uint64_t buttons = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
};

struct Glass {
    double radius = 0;
    friend bool operator==(const Glass&, const Glass&) = default;
};

// One island as a page publishes it.
struct IslandPublication {
    std::string id;
    Bounds bounds;
    std::optional<std::vector<Bounds>> hit;
    std::optional<Glass> glass;
};

// Reads a list of publications (a JSON array) at `pointer` of a tracked read.
// Each is an object with "id", "bounds", optional "hit" and "glass" (null or
// absent: none), each given once, other members ignored; or an array of those
// four in that order. A glass object's "radius" is optional (0).
Result<std::vector<IslandPublication>> read_publications(const base::json::Read& read, std::string_view pointer,
                                                         const Json& value);
Result<std::vector<IslandPublication>> read_publications(std::string_view text);

struct Drag {
    std::string island;
    std::string token;
    std::string frame;
    Bounds bounds;   // the island's placement when the drag started
    Cursor pointer;  // the pointer when the drag started
};

// The island state as pages see it.
struct Snapshot {
    std::uint64_t revision = 0;
    bool display_only = false;
    std::vector<Display> displays;
    Cursor cursor;
    std::vector<Placement> placements;  // in island id order
    std::optional<std::vector<Placement>> normalized_placements;
    std::optional<std::string> dragging;
    std::optional<std::string> drag_token;
};
// "revision","displayOnly","displays","cursor","placements",
// ["normalizedPlacements"],"dragging","dragToken".
void to_json(Json& json, const Snapshot& snapshot);

// Points around an island within which the pointer counts as near.
inline constexpr double NEAR_MARGIN = 100;

class Host {
public:
    std::vector<Display> displays;
    std::map<std::string, std::string> frames;  // frame label -> display id
    std::map<std::string, std::map<std::string, std::optional<std::vector<Bounds>>>> hits;
    std::map<std::string, std::map<std::string, std::pair<Bounds, Glass>>> glass;
    std::map<std::string, Placement> placements;
    Cursor cursor;
    std::optional<Sample> sample;
    std::optional<double> flip;
    std::optional<Drag> drag;
    std::set<std::string> followers;
    bool near_island = false;
    bool idle = false;
    bool display_only = false;
    std::uint64_t revision = 0;

    // Stores a frame's publication: whether pages must see a change, or
    // "Display disconnected" / "Duplicate island ID" (nothing changed). A
    // `against` revision other than the current one changes nothing.
    Result<bool> publish(const std::string& label, const std::vector<IslandPublication>& publications,
                         std::optional<std::uint64_t> against);
    Snapshot snapshot() const;
    // Whether a point lies within NEAR_MARGIN of an island some frame
    // published and that has a placement.
    bool near(const Cursor& point) const;
    Status start_drag(const std::string& label, const std::string& id, const std::string& token,
                      const Cursor& cursor, const Sample& sample);
    bool cancel_drag(const std::string& label, const std::string& token);
    // Ends the drag in progress without raising the revision (the caller
    // does); false when there was none.
    bool finish_drag();

    // The frame's input rectangles, frame-local and covered.
    std::vector<Bounds> input_regions(const std::string& label) const;
    // The frame's glass rectangles, frame-local, in island id order.
    std::vector<std::pair<Bounds, Glass>> glass_regions(const std::string& label) const;
    // What the frame draws, frame-local: the placement of each of its
    // islands placed on its display (id order), then its glass rectangles.
    // Unlike the input rectangles it stays the same in display-only mode
    // and during a drag.
    std::vector<Bounds> drawn_regions(const std::string& label) const;

private:
    const Display* display_of_frame(const std::string& label) const;
};

}  // namespace wynd::islands
