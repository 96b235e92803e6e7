#include "wynd_window/traffic_lights.hpp"

namespace wynd::wynd_window {

Status window_set_traffic_lights_dimmed(const shell::AppHandle&, std::string_view window_label, bool) {
    if (window_label != "window") return base::fail("Only Window dims its own traffic lights");
    return base::ok();
}

}  // namespace wynd::wynd_window
