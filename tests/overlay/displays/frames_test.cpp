// Frame windows on the headless desktop: floating and normal stacking,
// sizing a frame to a display, putting displaced frames back, and the
// displays read in the global space.

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "observation/app_windows/observe.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "shell/app.hpp"

namespace wynd::displays {
namespace {

using platform::SystemRect;
using islands::geometry::Json;

platform::Screen screen(std::optional<std::uint32_t> number, SystemRect frame, std::optional<SystemRect> visible = {}) {
    platform::Screen s;
    s.number = number;
    s.frame = frame;
    s.visible_frame = visible.value_or(frame);
    return s;
}

// A primary screen of 1440 x 900 and a second one of 1920 x 1080 standing
// above it, frames `overlay`, `main` and `window`, and the display state with
// the overlay on the primary display.
struct Frames : testing::HeadlessApp {
    std::vector<std::string> moves;

    Frames() {
        start_app();
        desktop->screens().set({screen(1, {0, 0, 1440, 900}, SystemRect{0, 0, 1440, 875}),
                                screen(2, {0, 900, 1920, 1080})});
        for (const char* label : {"overlay", "main", "window"}) {
            shell::WindowConfig config;
            config.label = label;
            config.url = "wynd-page://localhost/overlay.html";
            config.visible = true;
            config.focused = false;
            config.transparent = true;
            if (!app->create_window(config)) throw std::runtime_error("window");
        }
        app->manage<Displays>();
        auto listed = macos::displays(*app).value();
        **app->state<Displays>().registry.lock() = registry::Registry{}.update(listed);
    }

    // Records every move notice (and, with `restore`, puts frames back).
    void watch_moves(bool restore) {
        if (restore) macos::observe_moves(*app);
        else desktop->native_windows().on_moved([this](const std::string& label) { moves.push_back(label); });
    }

    headless::NativeWindowRecord record(const char* label) { return *desktop->native_windows().record(label); }
    shell::Frame frame(const char* label) { return app->get_webview_window(label)->frame().value(); }
};

TEST(FrameWindows, FloatingAndNormalSetLevelAndBehaviour) {
    Frames frames;
    struct Case {
        bool floating;
        std::int64_t level;
        std::uint64_t behaviour;
        bool answer;
    };
    for (const Case c : {Case{true, 3, 577, true}, Case{false, 0, 512, false}, Case{true, 3, 577, true}}) {
        const auto fronts = frames.record("overlay").front_orders;
        EXPECT_EQ(macos::set_floating(*frames.app, "overlay", c.floating), c.answer);
        const auto after = frames.record("overlay");
        EXPECT_EQ(after.attributes.level, c.level);
        EXPECT_EQ(after.attributes.behaviour, c.behaviour);
        EXPECT_EQ(after.front_orders, fronts + 1) << "a visible frame comes to the front";
    }
    EXPECT_EQ(macos::set_floating(*frames.app, "gone", true).error(), "The window gone no longer exists.");
}

TEST(FrameWindows, SizingWithinHalfAPointWritesNothing) {
    Frames frames;
    frames.watch_moves(false);
    (void)frames.app->facilities().native_windows.set_behaviour("overlay", 1 | 128 | 256 | 64);
    ASSERT_TRUE(macos::size_render_frame(*frames.app, "overlay", {0, -1080, 1920, 1080}));
    EXPECT_EQ(frames.frame("overlay"), (shell::Frame{0, -1080, 1920, 1080}));
    const auto attributes = frames.record("overlay").attributes;
    EXPECT_EQ(attributes.behaviour, 1u | 64u | 512u);
    EXPECT_FALSE(attributes.movable);
    EXPECT_FALSE(attributes.opaque);
    EXPECT_FALSE(attributes.shadow);
    EXPECT_EQ(frames.moves.size(), 1u);

    ASSERT_TRUE(macos::size_render_frame(*frames.app, "overlay", {0.4, -1080.2, 1920.49, 1080.2}));
    EXPECT_EQ(frames.moves.size(), 1u);
    ASSERT_TRUE(macos::size_render_frame(*frames.app, "overlay", {0.5, -1080, 1920, 1080}));
    EXPECT_EQ(frames.moves.size(), 2u);
}

TEST(FrameWindows, DisplacedFramesGoBackButTheirOwnSizingIsNoDisplacement) {
    Frames frames;
    frames.watch_moves(true);
    // Sizing the overlay elsewhere moves it; its own move notice is ignored.
    ASSERT_TRUE(macos::size_render_frame(*frames.app, "overlay", {0, -1080, 1920, 1080}));
    EXPECT_EQ(frames.frame("overlay"), (shell::Frame{0, -1080, 1920, 1080}));

    // The user drags it away: it returns to its display's whole bounds.
    ASSERT_TRUE(frames.desktop->native_windows().user_moves("overlay", {300, 300, 800, 600}));
    EXPECT_EQ(frames.frame("overlay"), (shell::Frame{0, 0, 1440, 900}));

    // `main` goes back to the primary display; `window` is nobody's frame.
    ASSERT_TRUE(frames.desktop->native_windows().user_moves("main", {300, 300, 800, 600}));
    EXPECT_EQ(frames.frame("main"), (shell::Frame{0, 0, 1440, 900}));
    ASSERT_TRUE(frames.desktop->native_windows().user_moves("window", {300, 300, 800, 600}));
    EXPECT_EQ(frames.frame("window"), (shell::Frame{300, 0, 800, 600}));
}

// A window manager that keeps the overlay out of a panel's strut moves it
// back after every restore: the overlay is put back three times, then left
// where the window manager keeps it, until the frames are sized on purpose.
TEST(FrameWindows, AFrameIsPutBackAtMostThreeTimesThenLeftWhereTheWindowManagerKeepsIt) {
    Frames frames;
    macos::observe_moves(*frames.app);
    auto& windows = frames.desktop->native_windows();
    const SystemRect below_the_strut{0, 0, 1440, 873};
    const shell::Frame kept{0, 27, 1440, 873};
    int fights = 0;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(windows.user_moves("overlay", below_the_strut));
        if (frames.frame("overlay") == kept) break;
        ++fights;
    }
    EXPECT_EQ(fights, 3);
    EXPECT_EQ(frames.frame("overlay"), kept);

    // Sizing the frames on purpose (a display change) counts afresh.
    ASSERT_TRUE(macos::size_render_frame(*frames.app, "overlay", {0, 0, 1440, 900}));
    ASSERT_TRUE(windows.user_moves("overlay", below_the_strut));
    EXPECT_EQ(frames.frame("overlay"), (shell::Frame{0, 0, 1440, 900}));
}

TEST(FrameWindows, DisplaysAreReadInTheGlobalSpace) {
    Frames frames;
    auto listed = macos::displays(*frames.app);
    ASSERT_TRUE(listed);
    Json json = *listed;
    EXPECT_EQ(json.dump(),
              R"([{"id":"1","bounds":{"x":0.0,"y":0.0,"width":1440.0,"height":900.0},)"
              R"("visibleBounds":{"x":0.0,"y":25.0,"width":1440.0,"height":875.0}},)"
              R"({"id":"2","bounds":{"x":0.0,"y":-1080.0,"width":1920.0,"height":1080.0},)"
              R"("visibleBounds":{"x":0.0,"y":-1080.0,"width":1920.0,"height":1080.0}}])");

    frames.desktop->screens().set({screen(1, {0, 0, 1440, 900}), screen(2, {0, -1080, 1920, 1080})});
    EXPECT_EQ(macos::displays(*frames.app)->at(1).bounds.y, 900);

    frames.desktop->screens().set({screen(1, {0, 0, 1440, 900}), screen(std::nullopt, {1440, 0, 10, 10})});
    EXPECT_EQ(macos::displays(*frames.app).error(), "Display has no NSScreenNumber");

    frames.desktop->screens().set({});
    EXPECT_EQ(macos::displays(*frames.app).value().size(), 0u);
    EXPECT_EQ(macos::size_render_frame(*frames.app, "overlay", {0, 0, 10, 10}).error(), "No primary display");
}

TEST(FrameWindows, StackingOffTwiceLowersOnce) {
    Frames frames;
    ASSERT_TRUE(apply_frame_stacking(*frames.app));
    EXPECT_EQ(frames.record("main").attributes.level, 3);
    EXPECT_EQ(frames.record("overlay").attributes.behaviour, 577u);
    EXPECT_EQ(frames.record("window").attributes.level, 0) << "the main window is no render frame";

    const auto fronts = frames.record("overlay").front_orders;
    ASSERT_TRUE(apply_frame_stacking(*frames.app));
    EXPECT_EQ(frames.record("overlay").front_orders, fronts) << "floating frames are left alone";

    EXPECT_EQ(set_frame_stacking(*frames.app, false), false);
    EXPECT_EQ(frames.record("overlay").attributes.behaviour, 512u);
    EXPECT_EQ(frames.record("overlay").front_orders, fronts + 1);
    EXPECT_EQ(set_frame_stacking(*frames.app, false), false);
    EXPECT_EQ(frames.record("overlay").front_orders, fronts + 1);
    EXPECT_EQ(set_frame_stacking(*frames.app, true), true);
    EXPECT_EQ(frames.record("main").attributes.behaviour, 577u);
}

TEST(FrameWindows, OffTheMainThreadNothingIsTouched) {
    Frames frames;
    std::string native, listed;
    std::thread other([&] {
        native = macos::native(*frames.app, "overlay").error();
        listed = macos::displays(*frames.app).error();
    });
    other.join();
    EXPECT_EQ(native, "Window attributes require the main thread");
    EXPECT_EQ(listed, "Display enumeration requires the main thread");
}

TEST(DisplayState, FrameBoundsAndTheLeaderFrame) {
    Frames frames;
    EXPECT_EQ(frame_bounds(*frames.app, "overlay"), (islands::geometry::Bounds{0, 0, 1440, 900}));
    EXPECT_EQ(frame_bounds(*frames.app, "main").error(), "Not a Lantern frame");
    EXPECT_EQ(leader_render_frame(*frames.app)->label(), "overlay");
    ASSERT_TRUE(frames.app->get_webview_window("overlay")->close());
    EXPECT_EQ(leader_render_frame(*frames.app)->label(), "main");
    **frames.app->state<Displays>().registry.lock() = registry::Registry{};
    EXPECT_EQ(frame_bounds(*frames.app, "overlay").error(), "No display is connected");
}

// With the remote interface, `main` covers the primary display alone, so
// the window observer and the islands hear of that display only, however
// many are connected.
TEST(DisplayState, MainIsFittedToThePrimaryDisplayAlone) {
    Frames frames;
    frames.app->manage<islands::Islands>();
    app_windows::set_displays({{"stale", {0, 0, 1, 1}}});
    ASSERT_TRUE(fit_main_to_primary(*frames.app));

    const islands::geometry::Bounds primary{0, 0, 1440, 900};
    EXPECT_EQ(frames.frame("main"), (shell::Frame{0, 0, 1440, 900}));
    EXPECT_EQ(**app_windows::DISPLAYS().lock(), (app_windows::DisplayCache{{"1", {0, 0, 1440, 900}}}));
    auto held = frames.app->state<islands::Islands>().lock();
    ASSERT_TRUE(held);
    ASSERT_EQ((*held)->displays.size(), 1u);
    EXPECT_EQ((*held)->displays[0].id, "1");
    EXPECT_EQ((*held)->displays[0].bounds, primary);
    EXPECT_EQ((*held)->frames, (std::map<std::string, std::string>{{"main", "1"}}));
}

}  // namespace
}  // namespace wynd::displays
