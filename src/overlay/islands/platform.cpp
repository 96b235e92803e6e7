#include "overlay/islands/platform.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "platform/input_shape.hpp"
#include "platform/native_windows.hpp"
#include "platform/pointer.hpp"
#include "platform/screens.hpp"
#include "shell/app.hpp"

namespace wynd::islands::platform {
namespace {

std::mutex api_mutex;
std::optional<Status> API;

constexpr std::uint64_t LARGEST_WINDOW_NUMBER = 4'294'967'295ull;

}  // namespace

Status Api::load(::wynd::platform::InputShapes& service) {
    if (auto opened = service.open(); !opened) return opened;
    for (const char* name : API_FUNCTIONS)
        if (!service.has_function(name)) return base::fail(std::string(name) + " unavailable");
    return base::ok();
}

Status api(const shell::AppHandle& app) {
    std::lock_guard lock(api_mutex);
    if (!API) API = Api::load(app.facilities().input_shapes);
    return *API;
}

void forget_api() {
    std::lock_guard lock(api_mutex);
    API.reset();
}

Status apply(const shell::AppHandle& app, const Host& host) {
    if (auto loaded = api(app); !loaded) return loaded;
    auto transaction = app.facilities().input_shapes.begin();
    if (!transaction) return base::fail("Could not create window event-shape transaction");

    auto& windows = app.facilities().native_windows;
    std::vector<std::pair<std::string, bool>> shaped;  // label, has rectangles
    std::vector<::wynd::platform::LocalRect> rects;
    for (const auto& [label, display] : host.frames) {
        if (!app.get_webview_window(label)) continue;
        const auto regions = host.input_regions(label);
        auto attributes = windows.attributes(label);
        if (!attributes) return base::fail(attributes.error());
        if (attributes->number < 1) continue;
        if (attributes->number > LARGEST_WINDOW_NUMBER) return base::fail("Invalid window number");
        rects.clear();
        for (const auto& r : regions) rects.push_back({r.x, r.y, r.width, r.height});
        if (auto set = transaction->set_shape(attributes->number, rects); !set) return set;
        rects.clear();
        for (const auto& r : host.drawn_regions(label)) rects.push_back({r.x, r.y, r.width, r.height});
        if (auto set = transaction->set_drawn_shape(attributes->number, rects); !set) return set;
        shaped.emplace_back(label, !regions.empty());
    }
    transaction->commit();

    for (const auto& [label, has_rects] : shaped) {
        auto attributes = windows.attributes(label);
        if (!attributes) return base::fail(attributes.error());
        if (attributes->ignores_mouse == has_rects) {
            if (auto set = windows.set_ignores_mouse(label, !has_rects); !set) return set;
        }
    }
    return base::ok();
}

Status ignore_input(const shell::AppHandle& app, const std::string& label) {
    return app.run_on_main_thread(
        [app, label] { (void)app.facilities().native_windows.set_ignores_mouse(label, true); });
}

Result<std::pair<Cursor, Sample>> cursor(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Cursor requires main thread");
    const auto screens = app.facilities().screens.list();
    if (screens.empty()) return base::fail("No primary display");
    auto state = app.facilities().pointer.read();
    if (!state) return std::unexpected(state.error());
    const auto& primary = screens.front().frame;
    return std::pair{Cursor{state->x, primary.y + primary.height - state->y, state->buttons},
                     Sample{state->x, state->y, state->buttons}};
}

}  // namespace wynd::islands::platform
