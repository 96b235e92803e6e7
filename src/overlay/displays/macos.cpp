#include "overlay/displays/macos.hpp"

#include <cmath>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "base/log.hpp"
#include "overlay/displays/displays.hpp"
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

// A window manager that keeps a frame where it wants it (out of a panel's
// strut, say) would move it back as often as it is restored. A frame is put
// back at most RESTORES times within RESTORE_SPAN; then it stays where the
// window manager keeps it until the frames are next sized on purpose.
constexpr std::size_t RESTORES = 3;
constexpr std::chrono::seconds RESTORE_SPAN{2};

// Whether the frame window numbered `window` may be put back now; counts
// the restore when it may.
bool may_restore(const shell::AppHandle& app, std::uint64_t window) {
    auto* displays = app.try_state<Displays>();
    if (displays == nullptr) return true;
    auto& state = displays->restores[window];
    if (state.settled) return false;
    const auto now = std::chrono::steady_clock::now();
    while (!state.at.empty() && now - state.at.front() >= RESTORE_SPAN) state.at.pop_front();
    if (state.at.size() >= RESTORES) {
        state.settled = true;
        state.at.clear();
        return false;
    }
    state.at.push_back(now);
    return true;
}

}  // namespace

Result<NativeWindow> native(const shell::AppHandle& app, const std::string& label) {
    if (!app.is_main_thread()) return base::fail("Window attributes require the main thread");
    auto attributes = app.facilities().native_windows.attributes(label);
    if (!attributes) return std::unexpected(attributes.error());
    return NativeWindow{label, *attributes};
}

Result<bool> set_floating(const shell::AppHandle& app, const std::string& label, bool floating) {
    auto window = native(app, label);
    if (!window) return std::unexpected(window.error());
    auto& windows = app.facilities().native_windows;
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
    auto& windows = app.facilities().native_windows;
    for (auto set : {windows.set_movable(label, false), windows.set_opaque(label, false),
                     windows.set_shadow(label, false)})
        if (!set) return set;
    const std::uint64_t behaviour =
        (window->attributes.behaviour & ~(FULL_SCREEN_PRIMARY | FULL_SCREEN_AUXILIARY | FULL_SCREEN_NONE)) |
        FULL_SCREEN_NONE;
    if (auto set = windows.set_behaviour(label, behaviour); !set) return set;
    if (!app.is_main_thread()) return base::fail("Render frame sizing requires main thread");
    const auto screens = app.facilities().screens.list();
    if (screens.empty()) return base::fail("No primary display");

    const double top = primary_top(screens);
    const platform::SystemRect target{bounds.x, top - bounds.y - bounds.height, bounds.width, bounds.height};
    auto current = windows.frame(label);
    if (!current) return std::unexpected(current.error());
    if (!differs_by_half_a_point(current->x, target.x) && !differs_by_half_a_point(current->y, target.y) &&
        !differs_by_half_a_point(current->width, target.width) &&
        !differs_by_half_a_point(current->height, target.height))
        return base::ok();
    if (auto* state = app.try_state<Displays>(); state != nullptr && !RESTORING_FRAME)
        state->restores.erase(window->attributes.number);
    APPLYING_FRAME = true;
    auto set = windows.set_frame(label, target);
    APPLYING_FRAME = false;
    return set;
}

void restore_if_displaced(const shell::AppHandle& app, const std::string& label) {
    if (APPLYING_FRAME) return;
    auto moved = app.facilities().native_windows.attributes(label);
    if (!moved) return;
    for (const char* frame : {"overlay", "main"}) {
        auto attributes = app.facilities().native_windows.attributes(frame);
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
        if (!bounds) {
            print("Wynd could not restore render frame " + std::string(frame) + ": " + bounds.error());
            return;
        }
        if (!may_restore(app, attributes->number)) return;
        RESTORING_FRAME = true;
        Status restored = size_render_frame(app, frame, *bounds);
        RESTORING_FRAME = false;
        if (!restored)
            print("Wynd could not restore render frame " + std::string(frame) + ": " + restored.error());
        return;
    }
}

void observe_moves(const shell::AppHandle& app) {
    std::weak_ptr<shell::AppCore> core = app.core();
    app.facilities().native_windows.on_moved([core](const std::string& label) {
        if (auto alive = core.lock()) restore_if_displaced(shell::AppHandle(alive), label);
    });
}

Result<std::string> screen_id(const platform::Screen& screen) {
    if (!screen.number) return base::fail("Display has no NSScreenNumber");
    return std::to_string(*screen.number);
}

Result<std::vector<islands::geometry::Display>> displays(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Display enumeration requires the main thread");
    const auto screens = app.facilities().screens.list();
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
        if (shown && *shown) (void)app.facilities().native_windows.order_front(label);
    }
}

}  // namespace wynd::displays

namespace wynd::displays::macos {
namespace {

// The one observer of the process; its subscriptions end with stop().
struct DisplayObserver {
    std::weak_ptr<shell::AppCore> core;
    std::atomic<bool> stopped{false};
    std::optional<std::string> window_display;  // the display holding `window`'s centre
};
std::mutex observer_mutex;
std::shared_ptr<DisplayObserver> OBSERVER;

void send_to(const shell::AppHandle& app, const char* label, const char* script) {
    if (auto window = app.get_webview_window(label)) (void)window->eval(script);
}

// The id of the screen holding the centre of the window `label`.
std::optional<std::string> display_of_window(const shell::AppHandle& app, const std::string& label) {
    auto frame = app.facilities().native_windows.frame(label);
    if (!frame) return std::nullopt;
    const double cx = frame->x + frame->width / 2, cy = frame->y + frame->height / 2;
    for (const auto& screen : app.facilities().screens.list()) {
        const auto& f = screen.frame;
        if (f.x <= cx && cx < f.x + f.width && f.y <= cy && cy < f.y + f.height) {
            if (auto id = screen_id(screen)) return *id;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The main window is usually made after the observer: its display is
// learnt from the first notice that finds it, so that its first move to
// another display is told. Main thread.
void learn_window_display(DisplayObserver& observer, const shell::AppHandle& app) {
    if (!observer.window_display) observer.window_display = display_of_window(app, "window");
}

void screens_changed(const std::shared_ptr<DisplayObserver>& observer) {
    auto core = observer->core.lock();
    if (!core || observer->stopped.load()) return;
    const shell::AppHandle app(core);
    // The notice arrives on the main thread: the work is posted from here,
    // so it runs after the notice returns without a thread of its own.
    (void)app.run_on_main_thread([app, observer] {
        learn_window_display(*observer, app);
        if (auto reconciled = reconcile(app); !reconciled)
            base::write_stderr("Wynd could not update display render frames: " + reconciled.error() + "\n");
        displays_changed(app);
    });
}

void window_moved(const std::shared_ptr<DisplayObserver>& observer, const std::string& label) {
    auto core = observer->core.lock();
    if (!core || observer->stopped.load()) return;
    const shell::AppHandle app(core);
    restore_if_displaced(app, label);
    if (label != "window") return learn_window_display(*observer, app);
    auto now = display_of_window(app, "window");
    if (!now || now == observer->window_display) return;
    const bool known = observer->window_display.has_value();
    observer->window_display = now;
    if (known) displays_changed(app);
}

// The display the focused own window is on, else the primary.
std::optional<platform::Screen> main_screen(const shell::AppHandle& app, const std::vector<platform::Screen>& screens) {
    for (const auto& label : app.window_labels()) {
        auto window = app.get_webview_window(label);
        if (!window) continue;
        auto focused = window->is_focused();
        if (!focused || !*focused) continue;
        if (auto id = display_of_window(app, label)) {
            for (const auto& screen : screens)
                if (auto sid = screen_id(screen); sid && *sid == *id) return screen;
        }
    }
    if (screens.empty()) return std::nullopt;
    return screens.front();
}

std::optional<platform::Screen> frame_screen(const shell::AppHandle& app, const std::vector<platform::Screen>& screens,
                                             const char* label) {
    auto window = app.get_webview_window(label);
    if (!window) return std::nullopt;
    auto shown = window->is_visible();
    if (!shown || !*shown) return std::nullopt;
    auto minimized = app.facilities().activity.window_minimized(label);
    if (!minimized || *minimized) return std::nullopt;
    auto id = display_of_window(app, label);
    if (!id) return std::nullopt;
    for (const auto& screen : screens)
        if (auto sid = screen_id(screen); sid && *sid == *id) return screen;
    return std::nullopt;
}

}  // namespace

Status observe(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Display observation requires the main thread");
    auto observer = std::make_shared<DisplayObserver>();
    observer->core = app.core();
    observer->window_display = display_of_window(app, "window");
    app.facilities().screens.on_change([observer] { screens_changed(observer); });
    app.facilities().native_windows.on_moved([observer](const std::string& label) { window_moved(observer, label); });
    app.observe_activity([observer](const shell::ActivityChange& change) {
        if (observer->stopped.load()) return;
        auto core = observer->core.lock();
        if (!core) return;
        learn_window_display(*observer, shell::AppHandle(core));
        if (!change.label.empty()) return;
        send_to(shell::AppHandle(core), "overlay",
                change.value ? "window.dispatchEvent(new Event('wynd:app-active'));"
                             : "window.dispatchEvent(new Event('wynd:app-inactive'));");
    });
    std::lock_guard lock(observer_mutex);
    if (OBSERVER) OBSERVER->stopped.store(true);
    OBSERVER = std::move(observer);
    return base::ok();
}

void displays_changed(const shell::AppHandle& app) {
    send_to(app, "window", "window.dispatchEvent(new Event('wynd:displays-changed'));");
}

void stop() {
    std::shared_ptr<DisplayObserver> observer;
    {
        std::lock_guard lock(observer_mutex);
        observer = std::move(OBSERVER);
    }
    if (!observer) return;
    observer->stopped.store(true);
    if (auto core = observer->core.lock()) {
        const shell::AppHandle app(core);
        app.facilities().screens.on_change({});
        app.facilities().native_windows.on_moved({});
    }
}

void to_json(islands::geometry::Json& json, const DisplayFacts& facts) {
    islands::geometry::Json list = islands::geometry::Json::array();
    for (const auto& fact : facts.displays) list.push_back({{"builtin", fact.builtin}, {"id", fact.id}});
    json = islands::geometry::Json::object();
    json["displays"] = std::move(list);
    json["height"] = facts.height;
    json["inches"] = facts.inches ? islands::geometry::Json(*facts.inches) : islands::geometry::Json(nullptr);
    json["scale"] = facts.scale;
    json["width"] = facts.width;
    json["wyndDisplayId"] = facts.wynd_display_id;
}

std::optional<std::uint32_t> inches(double width_mm, double height_mm) {
    const double value = std::round(std::hypot(width_mm, height_mm) / 25.4);
    if (!(value >= 1 && value <= 500)) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

Result<DisplayFacts> display_facts(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Display facts require the main thread");
    const auto screens = app.facilities().screens.list();
    DisplayFacts facts;
    for (const auto& screen : screens) {
        auto id = screen_id(screen);
        if (!id) return std::unexpected(id.error());
        facts.displays.push_back({*id, screen.built_in});
    }
    auto chosen = frame_screen(app, screens, "window");
    if (!chosen) chosen = frame_screen(app, screens, "overlay");
    if (!chosen) chosen = main_screen(app, screens);
    if (!chosen) return base::fail("No display is connected");
    auto id = screen_id(*chosen);
    if (!id) return std::unexpected(id.error());
    facts.wynd_display_id = *id;
    facts.inches = inches(chosen->width_mm, chosen->height_mm);
    facts.scale = chosen->scale;
    facts.width = static_cast<std::uint32_t>(std::llround(chosen->frame.width * chosen->scale));
    facts.height = static_cast<std::uint32_t>(std::llround(chosen->frame.height * chosen->scale));
    return facts;
}

Result<islands::geometry::Json> display_facts_command(const shell::AppHandle& app) {
    auto answer = app.run_on_main_thread_and_wait(
        [app]() -> Result<islands::geometry::Json> {
            auto facts = display_facts(app);
            if (!facts) return std::unexpected(facts.error());
            try {
                islands::geometry::Json json = *facts;
                return json;
            } catch (const std::exception& error) {
                return base::fail(error.what());
            }
        },
        std::chrono::seconds(2));
    if (!answer) {
        if (answer.error() == "The main thread did not answer in time." || answer.error() == "The application has ended.")
            return base::fail("Wynd could not read the displays");
        return std::unexpected(answer.error());
    }
    return *answer;
}

}  // namespace wynd::displays::macos
