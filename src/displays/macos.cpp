#include "displays/macos.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include "displays/displays.hpp"
#include "platform/screens.hpp"
#include "shell/app.hpp"

namespace wynd::displays::macos {
namespace {

// y of the primary screen's top edge in the system's space; 0 without screens.
double primary_top(const std::vector<platform::Screen>& screens) {
    if (screens.empty()) return 0;
    return screens.front().frame.y + screens.front().frame.height;
}

islands::geometry::Bounds to_global(const platform::SystemRect& r, double top) {
    return {r.x, top - r.y - r.height, r.width, r.height};
}

bool differs_by_half_a_point(double a, double b) { return !(std::fabs(a - b) < 0.5); }

bool visible(const shell::AppHandle& app, const std::string& label) {
    auto window = app.get_webview_window(label);
    if (!window) return false;
    auto shown = window->is_visible();
    return shown && *shown;
}

void print(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

Result<NativeWindow> native(const shell::AppHandle& app, const std::string& label) {
    if (!app.is_main_thread()) return base::fail("Window attributes require the main thread");
    auto attributes = app.native_windows().attributes(label);
    if (!attributes) return std::unexpected(attributes.error());
    return NativeWindow{label, *attributes};
}

Result<bool> set_floating(const shell::AppHandle& app, const std::string& label, bool floating) {
    auto window = native(app, label);
    if (!window) return std::unexpected(window.error());
    auto& windows = app.native_windows();
    if (auto set = windows.set_level(label, floating ? FLOATING_LEVEL : NORMAL_LEVEL); !set)
        return std::unexpected(set.error());
    if (auto set = windows.set_behaviour(label, floating ? FLOATING_BEHAVIOUR : FULL_SCREEN_NONE); !set)
        return std::unexpected(set.error());
    if (visible(app, label)) (void)windows.order_front(label);
    auto now = windows.attributes(label);
    if (!now) return std::unexpected(now.error());
    return now->level >= FLOATING_LEVEL && (now->behaviour & JOINS_ALL_SPACES) != 0;
}

Status size_render_frame(const shell::AppHandle& app, const std::string& label,
                         const islands::geometry::Bounds& bounds) {
    auto window = native(app, label);
    if (!window) return std::unexpected(window.error());
    auto& windows = app.native_windows();
    for (auto set : {windows.set_movable(label, false), windows.set_opaque(label, false),
                     windows.set_shadow(label, false)})
        if (!set) return set;
    const std::uint64_t behaviour =
        (window->attributes.behaviour & ~(FULL_SCREEN_PRIMARY | FULL_SCREEN_AUXILIARY | FULL_SCREEN_NONE)) |
        FULL_SCREEN_NONE;
    if (auto set = windows.set_behaviour(label, behaviour); !set) return set;
    if (!app.is_main_thread()) return base::fail("Render frame sizing requires main thread");
    const auto screens = app.screens().list();
    if (screens.empty()) return base::fail("No primary display");

    const double top = primary_top(screens);
    const platform::SystemRect target{bounds.x, top - bounds.y - bounds.height, bounds.width, bounds.height};
    auto current = windows.frame(label);
    if (!current) return std::unexpected(current.error());
    if (!differs_by_half_a_point(current->x, target.x) && !differs_by_half_a_point(current->y, target.y) &&
        !differs_by_half_a_point(current->width, target.width) &&
        !differs_by_half_a_point(current->height, target.height))
        return base::ok();
    APPLYING_FRAME = true;
    auto set = windows.set_frame(label, target);
    APPLYING_FRAME = false;
    return set;
}

void restore_if_displaced(const shell::AppHandle& app, const std::string& label) {
    if (APPLYING_FRAME) return;
    auto moved = app.native_windows().attributes(label);
    if (!moved) return;
    for (const char* frame : {"overlay", "main"}) {
        auto attributes = app.native_windows().attributes(frame);
        if (!attributes || attributes->number != moved->number) continue;
        Result<islands::geometry::Bounds> bounds = base::fail("No display is connected");
        if (std::string_view(frame) == "overlay") {
            bounds = frame_bounds(app, frame);
        } else {
            // The registry keeps no display for `main`: it belongs on the
            // primary display, as it was sized when it opened.
            auto listed = displays(app);
            if (!listed) bounds = std::unexpected(listed.error());
            else if (listed->empty()) return;
            else bounds = listed->front().bounds;
        }
        Status restored = bounds ? size_render_frame(app, frame, *bounds) : Status(std::unexpected(bounds.error()));
        if (!restored)
            print("Wynd could not restore render frame " + std::string(frame) + ": " + restored.error());
        return;
    }
}

void observe_moves(const shell::AppHandle& app) {
    std::weak_ptr<shell::AppCore> core = app.core();
    app.native_windows().on_moved([core](const std::string& label) {
        if (auto alive = core.lock()) restore_if_displaced(shell::AppHandle(alive), label);
    });
}

Result<std::string> screen_id(const platform::Screen& screen) {
    if (!screen.number) return base::fail("Display has no NSScreenNumber");
    return std::to_string(*screen.number);
}

Result<std::vector<islands::geometry::Display>> displays(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Display enumeration requires the main thread");
    const auto screens = app.screens().list();
    const double top = primary_top(screens);
    std::vector<islands::geometry::Display> out;
    out.reserve(screens.size());
    for (const auto& screen : screens) {
        auto id = screen_id(screen);
        if (!id) return std::unexpected(id.error());
        out.push_back({std::move(*id), to_global(screen.frame, top), to_global(screen.visible_frame, top)});
    }
    return out;
}

void stop() {}

}  // namespace wynd::displays::macos

namespace wynd::displays {
namespace {

constexpr const char* STACKED_FRAMES[] = {"main", "overlay"};

}  // namespace

Result<bool> set_frame_stacking(const shell::AppHandle& app, bool enabled) {
    if (enabled) {
        if (auto applied = apply_frame_stacking(app); !applied) return std::unexpected(applied.error());
        return true;
    }
    for (const char* label : STACKED_FRAMES) {
        if (!app.get_webview_window(label)) continue;
        auto window = macos::native(app, label);
        if (!window) return std::unexpected(window.error());
        if (window->attributes.level > 2 && (window->attributes.behaviour & macos::JOINS_ALL_SPACES) != 0) {
            if (auto lowered = macos::set_floating(app, label, false); !lowered)
                return std::unexpected(lowered.error());
        }
    }
    return false;
}

Status apply_frame_stacking(const shell::AppHandle& app) {
    for (const char* label : STACKED_FRAMES) {
        if (!app.get_webview_window(label)) continue;
        auto window = macos::native(app, label);
        if (!window) return std::unexpected(window.error());
        if (window->attributes.level < macos::FLOATING_LEVEL ||
            (window->attributes.behaviour & macos::JOINS_ALL_SPACES) == 0) {
            if (auto floated = macos::set_floating(app, label, true); !floated)
                return std::unexpected(floated.error());
        }
    }
    return base::ok();
}

void raise_render_frame(const shell::AppHandle& app, const std::string& label) {
    auto window = app.get_webview_window(label);
    if (!window) {
        std::fprintf(stderr, "Wynd could not raise render frame %s: the window is gone\n", label.c_str());
        return;
    }
    (void)window->unminimize();
    if (auto floated = macos::set_floating(app, label, true); !floated)
        std::fprintf(stderr, "Wynd could not float render frame %s: %s\n", label.c_str(), floated.error().c_str());
    if (macos::native(app, label)) {
        auto shown = window->is_visible();
        if (shown && *shown) (void)app.native_windows().order_front(label);
    }
}

}  // namespace wynd::displays
