#pragma once
// The Dock facility: the application's icon picture and the badge text on
// its tile.
//
// The desktop the application runs on provides it (shell::Facilities::dock);
// modules reach it through the application handle (app.facilities().dock).
// Every member runs on the main thread. A desktop without a Dock refuses both.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"

namespace wynd::platform {

class Dock {
public:
    virtual ~Dock() = default;

    // Shows the PNG `png` as the application's icon; none restores the
    // application's own icon. Fails, changing nothing, when the bytes do not
    // decode as a picture.
    virtual base::Status set_icon(std::optional<std::span<const std::uint8_t>> png) {
        (void)png;
        return base::fail("This desktop has no Dock.");
    }
    // Shows `label` as the tile's badge; none removes it.
    virtual base::Status set_badge(const std::optional<std::string>& label) {
        (void)label;
        return base::fail("This desktop has no Dock.");
    }
};

}  // namespace wynd::platform
