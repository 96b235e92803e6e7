#pragma once
// The glass facility: translucent views behind a window's page, each with a
// frame in the window's content view (points, bottom-left origin, y upward),
// a corner radius and the material it shows.
//
// The desktop the application runs on provides it
// (shell::Facilities::glass_views). Main thread only; a window that does not
// exist fails with "The window {label} no longer exists."

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/screens.hpp"

namespace wynd::platform {

// One subview of a window's content view.
struct SubView {
    std::uint64_t id = 0;        // the desktop's handle of the view
    std::string identifier;      // the view's identifier ("" when none)
    bool effect_view = false;    // a translucent effect view (else the page, or another view)
    SystemRect frame;
    std::int64_t blending = 0;
    std::int64_t material = 0;
    std::int64_t state = 0;
    double corner_radius = 0;
};

class GlassViews {
public:
    virtual ~GlassViews() = default;

    // The height of the window's content view; nothing when it has none.
    virtual Result<std::optional<double>> content_height(std::string_view label) const = 0;
    // The content view's subviews, back to front.
    virtual Result<std::vector<SubView>> subviews(std::string_view label) const = 0;
    // Adds an effect view made as `view` says behind every other subview;
    // answers its id.
    virtual Result<std::uint64_t> add_behind(std::string_view label, const SubView& view) = 0;
    virtual Status set_view_frame(std::string_view label, std::uint64_t view, const SystemRect& frame) = 0;
    virtual Status set_corner_radius(std::string_view label, std::uint64_t view, double radius) = 0;
    virtual Status remove_view(std::string_view label, std::uint64_t view) = 0;
};

}  // namespace wynd::platform
