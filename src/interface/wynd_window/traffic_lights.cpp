#include "interface/wynd_window/traffic_lights.hpp"

#include <chrono>
#include <string>

#include "base/exec/channel.hpp"
#include "shell/app.hpp"

namespace wynd::wynd_window {

std::optional<TrafficLights> traffic_lights(const platform::StandardButtons& buttons) {
    if (!buttons.close || !buttons.minimize || !buttons.zoom) return std::nullopt;
    const double step = buttons.minimize->x - buttons.close->x;
    if (!(step > 0)) return std::nullopt;
    return TrafficLights{12, 2 * step + 12 + buttons.zoom->width};
}

std::optional<platform::StandardButtons> inset_traffic_lights(const platform::StandardButtons& buttons) {
    if (!buttons.close || !buttons.minimize || !buttons.zoom) return std::nullopt;
    const double step = buttons.minimize->x - buttons.close->x;
    platform::StandardButtons moved = buttons;
    moved.close->x = 12;
    moved.minimize->x = 12 + step;
    moved.zoom->x = 12 + 2 * step;
    return moved;
}

Result<std::optional<TrafficLights>> window_traffic_lights(const shell::AppHandle& app, std::string_view window_label) {
    if (window_label != "window") return base::fail("Only Window reads its own traffic lights");
    auto [sender, receiver] = base::channel<std::optional<TrafficLights>>(1);
    auto posted = app.run_on_main_thread([app, label = std::string(window_label), sender = std::move(sender)]() mutable {
        std::optional<TrafficLights> lights;
        if (auto buttons = app.facilities().native_windows.standard_buttons(label); buttons && *buttons)
            lights = traffic_lights(**buttons);
        (void)sender.try_send(lights);
    });
    if (!posted) return std::unexpected(posted.error());
    auto answer = receiver.recv_for(std::chrono::seconds(2));
    if (!answer) return base::fail("Wynd's window did not report its traffic lights");
    return *answer;
}

Status window_set_traffic_lights_dimmed(const shell::AppHandle& app, std::string_view window_label, bool dimmed) {
    if (window_label != "window") return base::fail("Only Window dims its own traffic lights");
    return app.run_on_main_thread([app, label = std::string(window_label), dimmed] {
        auto& windows = app.facilities().native_windows;
        auto buttons = windows.standard_buttons(label);
        if (!buttons || !*buttons) return;
        const auto inset = inset_traffic_lights(**buttons);
        (void)windows.place_standard_buttons(label, inset.value_or(**buttons), dimmed ? 0.6 : 1.0);
    });
}

}  // namespace wynd::wynd_window
