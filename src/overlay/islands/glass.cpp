#include "overlay/islands/glass.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "overlay/islands/host.hpp"
#include "platform/glass_views.hpp"
#include "shell/app.hpp"

namespace wynd::islands::glass {
namespace {

// How the views are made: behind the window, the under-window material,
// always active.
constexpr std::int64_t BLENDING_BEHIND_WINDOW = 0;
constexpr std::int64_t MATERIAL_UNDER_WINDOW = 21;
constexpr std::int64_t STATE_ACTIVE = 1;

}  // namespace

bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("WYND_NATIVE_GLASS");
        return value == nullptr || std::strcmp(value, "0") != 0;
    }();
    return on;
}

Status apply(const shell::AppHandle& app, const Host& host) {
    if (!app.is_main_thread()) return base::fail("Island glass must be placed on the main thread");
    auto& views = app.facilities().glass_views;
    for (const auto& [label, display] : host.frames) {
        if (!app.get_webview_window(label)) continue;
        auto height = views.content_height(label);
        if (!height) return base::fail(height.error());
        if (!*height) continue;
        const double H = **height;

        const auto regions = host.glass_regions(label);
        auto subviews = views.subviews(label);
        if (!subviews) return base::fail(subviews.error());
        std::vector<std::uint64_t> existing;
        for (const auto& view : *subviews)
            if (view.effect_view && view.identifier == identifier) existing.push_back(view.id);

        for (std::size_t i = 0; i < regions.size(); ++i) {
            const auto& [r, glass] = regions[i];
            const ::wynd::platform::SystemRect frame{r.x, H - r.y - r.height, r.width, r.height};
            std::uint64_t view = 0;
            if (i < existing.size()) {
                view = existing[i];
                if (auto set = views.set_view_frame(label, view, frame); !set) return set;
            } else {
                ::wynd::platform::SubView made;
                made.identifier = identifier;
                made.effect_view = true;
                made.frame = frame;
                made.blending = BLENDING_BEHIND_WINDOW;
                made.material = MATERIAL_UNDER_WINDOW;
                made.state = STATE_ACTIVE;
                auto added = views.add_behind(label, made);
                if (!added) return base::fail(added.error());
                view = *added;
            }
            if (auto set = views.set_corner_radius(label, view, glass.radius); !set) return set;
        }
        for (std::size_t i = regions.size(); i < existing.size(); ++i)
            if (auto removed = views.remove_view(label, existing[i]); !removed) return removed;
    }
    return base::ok();
}

}  // namespace wynd::islands::glass
