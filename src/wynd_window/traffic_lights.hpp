#pragma once
// The main window's title-bar buttons as its page reaches them. This
// desktop's windows have no separate title-bar buttons to measure or dim:
// reading them answers null and dimming changes nothing, after the caller
// checks.
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window {

// Only the main window `window` may ask: "Only Window dims its own traffic
// lights" otherwise.
Status window_set_traffic_lights_dimmed(const shell::AppHandle& app, std::string_view window_label, bool dimmed);

}  // namespace wynd::wynd_window
