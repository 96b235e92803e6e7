#pragma once
// The main window's title-bar buttons and the presence follower, as the
// command dispatcher reaches them. Until the main window is built these keep
// only their caller rules: no buttons are dimmed and no presence is followed.
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window {

// Dims or restores the main window's title-bar buttons. Only the main window
// `window` may ask: "Only Window dims its own traffic lights" otherwise.
Status window_set_traffic_lights_dimmed(const shell::AppHandle& app, std::string_view window_label, bool dimmed);

// Whether the presence (covered or not) of the main window is known to the
// presence follower.
bool window_presence_followed();

}  // namespace wynd::wynd_window
