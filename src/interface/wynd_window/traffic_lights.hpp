#pragma once
// The main window's three standard title-bar buttons (its traffic lights)
// as its page reaches them: their horizontal extent, and dimming them. A
// desktop whose windows have no such buttons answers null and dims nothing.
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "platform/native_windows.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window {

struct TrafficLights {
    double red_left = 12;
    double green_right = 0;
    // {"redLeft","greenRight"}
    shell::Json to_json() const { return {{"redLeft", red_left}, {"greenRight", green_right}}; }
    friend bool operator==(const TrafficLights&, const TrafficLights&) = default;
};

// None unless all three buttons are there and the minimize button lies to
// the right of the close button.
std::optional<TrafficLights> traffic_lights(const platform::StandardButtons& buttons);
// The buttons moved to their inset, each keeping its y: close at x 12, the
// others one step (close to minimize, measured before the move) apart.
// None unless all three are there.
std::optional<platform::StandardButtons> inset_traffic_lights(const platform::StandardButtons& buttons);

// The page commands: only the main window `window` may ask ("Only Window
// reads its own traffic lights", "Only Window dims its own traffic
// lights"). Reading waits up to 2 s for the main thread ("Wynd's window did
// not report its traffic lights").
Result<std::optional<TrafficLights>> window_traffic_lights(const shell::AppHandle& app, std::string_view window_label);
Status window_set_traffic_lights_dimmed(const shell::AppHandle& app, std::string_view window_label, bool dimmed);

}  // namespace wynd::wynd_window
