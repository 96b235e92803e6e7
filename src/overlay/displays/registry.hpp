#pragma once
// Which displays are connected, which of them holds the `overlay` frame, and
// the revision that counts changes of the two; the identity a render frame's
// page learns about itself.
//
// A registry is never changed in place: each operation returns a new one
// that the caller stores whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "overlay/islands/geometry.hpp"

namespace wynd::displays::registry {

using islands::geometry::Display;
using islands::geometry::Json;

enum class RenderFrameKind { overlay, window };

// "overlay" or "window"; anything else fails.
Result<RenderFrameKind> read_kind(const Json& value);

struct RenderFrameIdentity {
    std::string frame_label;
    std::string display_id;  // empty when the frame is tied to no display
    std::uint64_t revision = 0;
    bool is_leader = false;
    RenderFrameKind kind = RenderFrameKind::overlay;
    friend bool operator==(const RenderFrameIdentity&, const RenderFrameIdentity&) = default;
};
// {"frameLabel","displayId","isLeader","revision","kind"}.
void to_json(Json& json, const RenderFrameIdentity& identity);

// The main window's fixed identity: "window", no display, revision 0, not
// the leader.
RenderFrameIdentity window_identity();

struct Registry {
    std::vector<Display> displays;
    std::optional<std::string> overlay;
    std::uint64_t revision = 0;

    // The given displays and overlay display; the revision one higher when
    // anything differs from this registry (lengths, an id as bytes, one of
    // the eight numbers as a float, so NaN always differs; the overlay
    // display), else the same.
    Registry next(std::vector<Display> new_displays, std::optional<std::string> new_overlay) const;
    // A new display list: the overlay display stays when still listed, else
    // it becomes the first display (none with an empty list).
    Registry update(std::vector<Display> new_displays) const;
    // The overlay display moved to `id`; nothing when no display has it.
    std::optional<Registry> move_to(const std::string& id) const;
    // The `overlay` frame's identity while its display is listed.
    std::optional<RenderFrameIdentity> identity() const;
    // The listed display of the overlay frame.
    const Display* overlay_display() const;
};

}  // namespace wynd::displays::registry
