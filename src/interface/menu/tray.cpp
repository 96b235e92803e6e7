#include "interface/menu/tray.hpp"

#include <algorithm>
#include <cmath>

namespace wynd::menu::tray {

platform::MenuPtr default_menu(platform::Menus& menus) {
    auto menu = menus.new_menu();
    (void)menu->append(platform::Menus::item("open", "Open Wynd"));
    (void)menu->append(platform::Menus::separator());
    (void)menu->append(platform::Menus::item("quit", "Quit Wynd"));
    return menu;
}

// A ring with a dot in its middle, black on transparent, its edges
// smoothed over one pixel; the desktop tints it.
platform::StatusIcon icon() {
    constexpr std::uint32_t side = 44;
    platform::StatusIcon out{side, side, std::vector<std::uint8_t>(side * side * 4, 0), true};
    const double centre = (side - 1) / 2.0;
    auto coverage = [](double distance, double inner, double outer) {
        const double in = std::clamp(distance - inner + 0.5, 0.0, 1.0);
        const double out = std::clamp(outer - distance + 0.5, 0.0, 1.0);
        return std::min(in, out);
    };
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            const double alpha = std::max(coverage(d, 15.0, 19.0), coverage(d, -1.0, 6.0));
            out.rgba[(y * side + x) * 4 + 3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
        }
    }
    return out;
}

}  // namespace wynd::menu::tray
