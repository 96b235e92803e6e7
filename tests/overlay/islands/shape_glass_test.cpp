// A frame's input rectangles and glass, and putting them on the headless
// desktop: one shape transaction per update for every frame, the
// ignore-mouse switch, the glass views, the pointer, and the glass switch.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "overlay/islands/glass.hpp"
#include "overlay/islands/islands.hpp"
#include "overlay/islands/platform.hpp"
#include "shell/app.hpp"

namespace wynd::islands {
namespace {

const Display LEFT_SCREEN{"1", {0, 0, 1440, 900}, {0, 0, 1440, 900}};
const Display RIGHT_SCREEN{"2", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};

Placement at(std::string id, Bounds b, std::string owner) { return Placement{std::move(id), b, std::move(owner)}; }

std::string rects(const std::vector<Bounds>& list) {
    std::string out;
    for (const auto& r : list) {
        Json json = r;
        out += json.dump();
    }
    return out;
}

// Two frames: `main` on the left display, `overlay` on the right one.
Host frames_on_two_displays() {
    Host host;
    host.displays = {LEFT_SCREEN, RIGHT_SCREEN};
    host.frames = {{"main", "1"}, {"overlay", "2"}};
    return host;
}

TEST(IslandRegions, InputRectanglesOfAFrame) {
    struct Case {
        const char* what;
        std::function<void(Host&)> setup;
        const char* label;
        const char* expected;
    };
    const Case cases[] = {
        {"an island without hit rectangles takes input over its placement, frame-local",
         [](Host& h) {
             h.hits["overlay"]["a"] = std::nullopt;
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "2");
         },
         "overlay", R"({"x":60.0,"y":10.0,"width":20.0,"height":30.0})"},
        {"hit rectangles are cut at the island's edge; one outside gives nothing",
         [](Host& h) {
             h.hits["overlay"]["a"] = std::vector<Bounds>{{-5, -5, 10, 10}, {15, 25, 10, 10}, {40, 0, 5, 5}};
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "2");
         },
         "overlay", R"({"x":60.0,"y":10.0,"width":5.0,"height":5.0}{"x":75.0,"y":35.0,"width":5.0,"height":5.0})"},
        {"an empty list of hit rectangles takes nothing",
         [](Host& h) {
             h.hits["overlay"]["a"] = std::vector<Bounds>{};
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "2");
         },
         "overlay", ""},
        {"islands placed on another display give an empty shape",
         [](Host& h) {
             h.hits["overlay"]["a"] = std::nullopt;
             h.placements["a"] = at("a", {10, 10, 20, 30}, "1");
         },
         "overlay", ""},
        {"during a drag the owner's frame takes its whole display",
         [](Host& h) {
             h.hits["overlay"]["a"] = std::nullopt;
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "2");
             h.drag = Drag{"a", "t", "overlay", {1500, 10, 20, 30}, {}};
         },
         "overlay", R"({"x":0.0,"y":0.0,"width":1920.0,"height":1080.0})"},
        {"during a drag the other frames take nothing",
         [](Host& h) {
             h.hits["main"]["b"] = std::nullopt;
             h.placements["b"] = at("b", {10, 10, 20, 30}, "1");
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "2");
             h.drag = Drag{"a", "t", "overlay", {1500, 10, 20, 30}, {}};
         },
         "main", ""},
        {"display-only",
         [](Host& h) {
             h.hits["overlay"]["a"] = std::nullopt;
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "2");
             h.display_only = true;
         },
         "overlay", ""},
        {"a frame that is on no listed display",
         [](Host& h) {
             h.frames["overlay"] = "9";
             h.hits["overlay"]["a"] = std::nullopt;
             h.placements["a"] = at("a", {1500, 10, 20, 30}, "9");
         },
         "overlay", ""},
    };
    for (const auto& c : cases) {
        Host host = frames_on_two_displays();
        c.setup(host);
        EXPECT_EQ(rects(host.input_regions(c.label)), c.expected) << c.what;
    }
}

TEST(IslandRegions, GlassFollowsThePlacementOrElseThePublishedBounds) {
    Host host = frames_on_two_displays();
    host.glass["overlay"]["a"] = {Bounds{1500, 10, 20, 30}, Glass{4}};
    host.glass["overlay"]["b"] = {Bounds{1600, 10, 20, 30}, Glass{6}};
    host.glass["overlay"]["c"] = {Bounds{1700, 10, 20, 30}, Glass{8}};
    host.placements["b"] = at("b", {1650, 20, 20, 30}, "2");
    host.placements["c"] = at("c", {10, 20, 20, 30}, "1");
    const auto regions = host.glass_regions("overlay");
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].first, (Bounds{60, 10, 20, 30}));
    EXPECT_EQ(regions[0].second.radius, 4);
    EXPECT_EQ(regions[1].first, (Bounds{210, 20, 20, 30}));
    EXPECT_TRUE(host.glass_regions("elsewhere").empty());
}

// A headless application with the frames `main` and `overlay` and a screen.
struct Desktop : testing::HeadlessApp {
    Desktop() {
        platform::forget_api();
        start_app();
        ::wynd::platform::Screen primary;
        primary.number = 1;
        primary.frame = primary.visible_frame = {0, 0, 1440, 900};
        desktop->screens().set({primary});
        for (const char* label : {"main", "overlay", "window"}) {
            shell::WindowConfig config;
            config.label = label;
            config.url = "wynd-page://localhost/overlay.html";
            config.frame = {0, 0, 1440, 900};
            config.focused = false;
            if (!app->create_window(config)) throw std::runtime_error("window");
        }
    }
    ~Desktop() { platform::forget_api(); }

    headless::NativeWindowRecord record(const char* label) { return *desktop->native_windows().record(label); }
    std::uint64_t number(const char* label) { return record(label).attributes.number; }
    headless::HeadlessInputShapes& shapes() { return desktop->input_shapes(); }
};

// `main` has one island, `overlay` none.
Host one_island() {
    Host host;
    host.displays = {LEFT_SCREEN};
    host.frames = {{"main", "1"}, {"overlay", "1"}, {"gone", "1"}};
    host.hits["main"]["a"] = std::nullopt;
    host.placements["a"] = at("a", {10, 20, 30, 40}, "1");
    return host;
}

TEST(IslandShape, OneTransactionSetsEveryFrameAndTheSwitchFollows) {
    Desktop d;
    const Host host = one_island();
    ASSERT_TRUE(platform::apply(*d.app, host));
    const auto commits = d.shapes().commits();
    ASSERT_EQ(commits.size(), 1u);
    const headless::ShapeCommit expected{{d.number("main"), {{10, 20, 30, 40}}}, {d.number("overlay"), {}}};
    EXPECT_EQ(commits[0], expected) << "frames in label order; a frame without a live window is skipped";
    EXPECT_FALSE(d.record("main").attributes.ignores_mouse);
    EXPECT_TRUE(d.record("overlay").attributes.ignores_mouse);
    EXPECT_EQ(d.record("main").ignore_writes, 0u) << "already off: not written";
    EXPECT_EQ(d.record("overlay").ignore_writes, 1u);

    ASSERT_TRUE(platform::apply(*d.app, host));
    EXPECT_EQ(d.shapes().commits().size(), 2u);
    EXPECT_EQ(d.record("overlay").ignore_writes, 1u) << "the switch is written only when it changes";
}

// What a frame draws is its islands' placements and its glass, whatever
// takes input: in display-only mode and during a drag the input shape
// changes and the drawn shape does not.
TEST(IslandShape, TheDrawnShapeIsTheIslandsAndGlassWhateverTakesInput) {
    Desktop d;
    Host host = one_island();
    host.hits["main"]["b"] = std::vector<Bounds>{{0, 0, 5, 5}};
    host.placements["b"] = at("b", {100, 100, 50, 20}, "1");
    host.hits["main"]["elsewhere"] = std::nullopt;
    host.placements["elsewhere"] = at("elsewhere", {1500, 0, 10, 10}, "2");
    host.glass["main"]["g"] = {Bounds{200, 300, 40, 40}, Glass{8}};
    using Rects = std::vector<::wynd::platform::LocalRect>;
    const Rects drawn{{10, 20, 30, 40}, {100, 100, 50, 20}, {200, 300, 40, 40}};

    struct Case {
        const char* what;
        std::function<void(Host&)> change;
        Rects input;
    };
    const Case cases[] = {
        {"islands take input", [](Host&) {}, {{10, 20, 30, 40}, {100, 100, 5, 5}}},
        {"display-only", [](Host& h) { h.display_only = true; }, {}},
        {"a drag", [](Host& h) { h.display_only = false; h.drag = Drag{"a", "t", "main", {}, {}}; },
         {{0, 0, 1440, 900}}},
    };
    for (const auto& c : cases) {
        c.change(host);
        ASSERT_TRUE(platform::apply(*d.app, host)) << c.what;
        EXPECT_EQ(d.shapes().shape(d.number("main")), c.input) << c.what;
        EXPECT_EQ(d.shapes().drawn_shape(d.number("main")), drawn) << c.what;
        EXPECT_EQ(d.shapes().drawn_shape(d.number("overlay")), Rects{}) << c.what << ": a frame without islands draws nothing";
    }
}

TEST(IslandShape, AWindowWithoutANumberKeepsItsShapeAndSwitch) {
    Desktop d;
    Host host = one_island();
    ASSERT_TRUE(platform::apply(*d.app, host));
    const auto main_number = d.number("main");
    d.desktop->native_windows().change("main", [](headless::NativeWindowRecord& r) { r.attributes.number = 0; });
    host.hits["main"].clear();
    ASSERT_TRUE(platform::apply(*d.app, host));
    EXPECT_EQ(d.shapes().commits().back(), (headless::ShapeCommit{{d.number("overlay"), {}}}));
    EXPECT_EQ(d.shapes().shape(main_number), (std::vector<::wynd::platform::LocalRect>{{10, 20, 30, 40}}));
    EXPECT_FALSE(d.record("main").attributes.ignores_mouse);
}

TEST(IslandShape, AFailureWhileRecordingCommitsNothing) {
    struct Case {
        const char* what;
        std::function<void(Desktop&)> setup;
        const char* error;
    };
    const Case cases[] = {
        {"a shape that cannot be built", [](Desktop& d) { d.shapes().fail_shapes(true); },
         "Could not allocate event shape"},
        {"a number beyond 32 bits",
         [](Desktop& d) {
             d.desktop->native_windows().change(
                 "overlay", [](headless::NativeWindowRecord& r) { r.attributes.number = 4'294'967'296ull; });
         },
         "Invalid window number"},
        {"no transaction", [](Desktop& d) { d.shapes().fail_transactions(true); },
         "Could not create window event-shape transaction"},
    };
    for (const auto& c : cases) {
        Desktop d;
        c.setup(d);
        EXPECT_EQ(platform::apply(*d.app, one_island()).error(), c.error) << c.what;
        EXPECT_TRUE(d.shapes().commits().empty()) << c.what;
        EXPECT_FALSE(d.record("overlay").attributes.ignores_mouse) << c.what;
    }
}

TEST(IslandShape, AFailedLoadNamesTheFirstMissingFunctionAndStays) {
    {
        Desktop d;
        d.shapes().remove_function("SLSMainConnectionID");
        d.shapes().remove_function("SLSTransactionCommit");
        EXPECT_EQ(platform::apply(*d.app, one_island()).error(), "SLSTransactionCommit unavailable");
    }
    Desktop d;
    d.shapes().fail_open("SkyLight unavailable");
    EXPECT_EQ(platform::apply(*d.app, one_island()).error(), "SkyLight unavailable");
    d.shapes().fail_open(std::nullopt);
    EXPECT_EQ(platform::apply(*d.app, one_island()).error(), "SkyLight unavailable") << "loaded once per process";
    EXPECT_TRUE(d.shapes().commits().empty());
}

TEST(IslandShape, IgnoringInputGoesThroughTheLoop) {
    Desktop d;
    ASSERT_TRUE(platform::ignore_input(*d.app, "main"));
    d.app->turn_loop_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(d.record("main").attributes.ignores_mouse);
}

std::vector<::wynd::platform::SubView> glass_of(Desktop& d, const char* label) {
    std::vector<::wynd::platform::SubView> out;
    for (const auto& view : d.record(label).subviews)
        if (view.effect_view) out.push_back(view);
    return out;
}

TEST(IslandGlass, ViewsAreCreatedReusedReframedAndRemovedInOrder) {
    Desktop d;
    Host host = one_island();  // the glass islands have no placement
    host.glass["main"]["x"] = {Bounds{10, 20, 30, 40}, Glass{4}};
    host.glass["main"]["y"] = {Bounds{100, 200, 50, 60}, Glass{8}};
    ASSERT_TRUE(glass::apply(*d.app, host));
    auto views = glass_of(d, "main");
    ASSERT_EQ(views.size(), 2u);
    // Each new view goes behind every other subview.
    EXPECT_EQ(views[0].frame, (::wynd::platform::SystemRect{100, 900 - 200 - 60, 50, 60}));
    EXPECT_EQ(views[0].corner_radius, 8);
    EXPECT_EQ(views[1].frame, (::wynd::platform::SystemRect{10, 900 - 20 - 40, 30, 40}));
    for (const auto& view : views) {
        EXPECT_EQ(view.identifier, "wynd.island-glass");
        EXPECT_EQ(view.blending, 0);
        EXPECT_EQ(view.material, 21);
        EXPECT_EQ(view.state, 1);
    }
    EXPECT_FALSE(d.record("main").subviews.back().effect_view) << "the page stays in front";

    // Reused in subview order, re-framed in rectangle order.
    host.glass["main"]["x"] = {Bounds{11, 20, 30, 40}, Glass{5}};
    ASSERT_TRUE(glass::apply(*d.app, host));
    auto reused = glass_of(d, "main");
    ASSERT_EQ(reused.size(), 2u);
    EXPECT_EQ(reused[0].id, views[0].id);
    EXPECT_EQ(reused[0].frame, (::wynd::platform::SystemRect{11, 900 - 20 - 40, 30, 40}));
    EXPECT_EQ(reused[1].frame, (::wynd::platform::SystemRect{100, 900 - 200 - 60, 50, 60}));

    host.glass["main"].erase("y");
    ASSERT_TRUE(glass::apply(*d.app, host));
    auto left = glass_of(d, "main");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, views[0].id) << "the last glass view is the one removed";
    EXPECT_TRUE(glass_of(d, "overlay").empty());

    std::string refused;
    std::thread other([&] { refused = glass::apply(*d.app, host).error(); });
    other.join();
    EXPECT_EQ(refused, "Island glass must be placed on the main thread");
}

TEST(IslandPointer, IsReadInTheGlobalSpaceOnTheMainThread) {
    Desktop d;
    d.desktop->pointer().set({100, 800, 1});
    auto read = platform::cursor(*d.app);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, (Cursor{100, 100, 1}));
    EXPECT_EQ(read->second, (Sample{100, 800, 1}));

    std::string refused;
    std::thread other([&] { refused = platform::cursor(*d.app).error(); });
    other.join();
    EXPECT_EQ(refused, "Cursor requires main thread");

    d.desktop->screens().set({});
    EXPECT_EQ(platform::cursor(*d.app).error(), "No primary display");
}

TEST(IslandEvent, EveryWebViewWindowEvaluatesTheEvent) {
    Desktop d;
    Host host = one_island();
    for (const char* label : {"main", "overlay", "window"}) (void)d.desktop->take_evaluations(label);
    emit(*d.app, "wynd:islands", host.snapshot());
    for (const char* label : {"main", "overlay", "window"}) {
        const auto evaluations = d.desktop->take_evaluations(label);
        ASSERT_EQ(evaluations.size(), 1u) << label;
        EXPECT_EQ(evaluations[0]["script"], event_script("wynd:islands", host.snapshot())) << label;
    }
}

// The switch is read once per process, so each value is tried in a child.
TEST(IslandGlass, TheEnvironmentSwitchIsOffOnlyForExactlyZero) {
    struct Case {
        const char* value;  // nullptr: unset
        bool enabled;
    };
    for (const Case c : {Case{"0", false}, Case{"00", true}, Case{"false", true}, Case{"", true}, Case{nullptr, true},
                         Case{"\xff\xfe", true}, Case{"0 ", true}}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.value) setenv("WYND_NATIVE_GLASS", c.value, 1);
            else unsetenv("WYND_NATIVE_GLASS");
            _exit(glass::enabled() ? 10 : 20);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.enabled ? 10 : 20) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace wynd::islands
