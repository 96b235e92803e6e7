// The island page commands and the render-frame commands through the
// dispatcher, with the headless desktop: limits and the order of the
// checks, the clearing event before an invalid batch's error, the overlay's
// move between displays and the sampler's reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "displays/displays.hpp"
#include "displays/macos.hpp"
#include "islands/islands.hpp"
#include "main/dispatch/wiring.hpp"
#include "support/headless_app.hpp"

namespace wynd {
namespace {

using shell::Json;
using testing::HeadlessApp;

std::string body_of(const shell::InvokeResponse& response) {
    return (response.ok ? "ok " : "err ") + std::get<Json>(response.body).dump();
}

platform::Screen screen(std::uint32_t number, platform::SystemRect frame) {
    platform::Screen s;
    s.number = number;
    s.frame = frame;
    s.visible_frame = frame;
    return s;
}

Json region(std::string id, double x = 100, double y = 100, double w = 200, double h = 50) {
    return {{"id", std::move(id)}, {"bounds", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
}

// Two displays side by side (1440 x 900 primary, 1920 x 1080 at 1440, 0) and
// the overlay built by the start-up installation.
struct Lantern {
    HeadlessApp app;
    Lantern() {
        EXPECT_TRUE(dispatch::register_all_commands());
        app.desktop().screens().set({screen(1, {0, 180, 1440, 900}), screen(2, {1440, 0, 1920, 1080})});
        app.app().manage<islands::Islands>();
        auto installed = displays::install(app.app(), "BOOT;");
        EXPECT_TRUE(installed) << (installed ? "" : installed.error());
        islands::SAMPLING.store(true);  // as if the sampler ran
    }
    ~Lantern() {
        displays::macos::stop();
        islands::SAMPLING.store(false);
    }

    // Calls `command` from the overlay's page and serves the loop until the
    // answer came.
    std::string call(const std::string& command, Json args, const std::string& frame = "overlay") {
        auto answer = app.dispatch(HeadlessApp::request(command, std::move(args), frame));
        for (int i = 0; i < 500 && !answer.ready(); ++i) app.app().turn_loop_for(std::chrono::milliseconds(2));
        return body_of(answer.get());
    }
    std::vector<std::string> scripts(const char* label) {
        std::vector<std::string> out;
        for (const auto& entry : app.desktop().take_evaluations(label))
            if (entry.contains("script")) out.push_back(entry["script"].get<std::string>());
        return out;
    }
    islands::Host host() { return **app.app().state<islands::Islands>().lock(); }
};

TEST(LiveIslands, InstallationBuildsTheOverlayWithItsIdentity) {
    Lantern lantern;
    auto webview = lantern.app.desktop().webview("overlay");
    ASSERT_TRUE(webview);
    const displays::registry::RenderFrameIdentity identity{"overlay", "1", 1, true,
                                                           displays::registry::RenderFrameKind::overlay};
    EXPECT_EQ(webview->init_scripts.back(), displays::overlay_script("BOOT;", identity));
    EXPECT_TRUE(webview->init_scripts.back().starts_with("BOOT;window.__WYND_MARLO_PANE_AVAILABLE__=true;"));
    const std::string json = R"({"frameLabel":"overlay","displayId":"1","isLeader":true,"revision":1,"kind":"overlay"})";
    auto scripts = lantern.scripts("overlay");
    EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                        "window.__WYND_RENDER_FRAME__.identity=" + json +
                            ";window.dispatchEvent(new CustomEvent('wynd:render-frame',{detail:" + json + "}));"),
              scripts.end());
    EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                        "window.dispatchEvent(new CustomEvent('wynd:visibility',{detail:true}));"),
              scripts.end());
    auto window = lantern.app.desktop().window("overlay");
    EXPECT_EQ(window->frame.width, 1440);
    EXPECT_EQ(window->frame.height, 900);
    EXPECT_EQ(lantern.host().frames, (std::map<std::string, std::string>{{"overlay", "1"}}));
}

TEST(LiveIslands, PublishChecksTheBatch) {
    Lantern lantern;
    Json many = Json::array();
    for (int i = 0; i < 129; ++i) many.push_back(region("i" + std::to_string(i), 10 * i, 0, 5, 5));
    Json hits17 = Json::array();
    for (int i = 0; i < 17; ++i) hits17.push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    Json with_hits = region("h");
    with_hits["hit"] = hits17;
    Json negative_glass = region("g");
    negative_glass["glass"] = {{"radius", -0.5}};
    struct Case {
        const char* name;
        Json regions;
        bool valid;
    };
    const Case cases[] = {
        {"256-byte id", Json::array({region(std::string(256, 'a'))}), true},
        {"257-byte id", Json::array({region(std::string(257, 'a'))}), false},
        {"empty id", Json::array({region("")}), false},
        {"zero width", Json::array({region("z", 0, 0, 0, 10)}), false},
        {"129 regions", many, false},
        {"17 hits", Json::array({with_hits}), false},
        {"negative glass", Json::array({negative_glass}), false},
    };
    for (const auto& c : cases) {
        // Publish one island first, so an invalid batch has something to clear.
        ASSERT_TRUE(lantern.call("islands_publish", {{"regions", Json::array({region("keep")})}}).starts_with("ok"));
        (void)lantern.scripts("overlay");
        auto answer = lantern.call("islands_publish", {{"regions", c.regions}});
        if (c.valid) {
            EXPECT_TRUE(answer.starts_with("ok")) << c.name << answer;
        } else {
            EXPECT_EQ(answer, R"(err "Invalid island region batch")") << c.name;
            auto scripts = lantern.scripts("overlay");
            ASSERT_FALSE(scripts.empty()) << c.name;
            EXPECT_TRUE(scripts.back().starts_with("window.dispatchEvent(new CustomEvent('wynd:islands'")) << c.name;
            EXPECT_TRUE(lantern.host().hits["overlay"].empty()) << c.name;
        }
    }
    EXPECT_EQ(lantern.call("islands_publish", {{"regions", Json::array({region("x")})}}, "main"),
              R"(err "Display disconnected")");
}

TEST(LiveIslands, DragChecksComeInOrder) {
    Lantern lantern;
    ASSERT_TRUE(lantern.call("islands_publish", {{"regions", Json::array({region("a")})}}).starts_with("ok"));
    EXPECT_EQ(lantern.call("islands_start_drag", {{"id", "a"}, {"token", std::string(129, 't')}}),
              R"(err "Invalid drag token")");
    EXPECT_EQ(lantern.call("islands_start_drag", {{"id", "a"}, {"token", ""}}), R"(err "Invalid drag token")");
    ASSERT_TRUE(displays::visibility::set_visible(lantern.app.app(), false));
    EXPECT_EQ(lantern.call("islands_start_drag", {{"id", "nowhere"}, {"token", ""}}),
              R"(err "Drag requires a visible panel")");
    ASSERT_TRUE(displays::visibility::set_visible(lantern.app.app(), true));
    islands::SAMPLING.store(false);
    EXPECT_EQ(lantern.call("islands_start_drag", {{"id", "a"}, {"token", "t"}}),
              R"(err "Drag requires an interactive panel and held left button")");
    EXPECT_EQ(lantern.call("islands_cancel_drag", {{"token", "t"}}), "ok null");
}

TEST(LiveIslands, ReadNormalizesWithoutStoring) {
    Lantern lantern;
    auto plain = Json::parse(lantern.call("islands_read", Json::object()).substr(3));
    EXPECT_FALSE(plain.contains("normalizedPlacements"));
    auto empty = Json::parse(lantern.call("islands_read", {{"regions", Json::array()}}).substr(3));
    EXPECT_EQ(empty["normalizedPlacements"], Json::array());
    Json many = Json::array();
    for (int i = 0; i < 1025; ++i) many.push_back(region(""));
    EXPECT_EQ(lantern.call("islands_read", {{"regions", many}}), R"(err "Invalid placement normalization batch")");
    many.erase(many.size() - 1);
    auto read = Json::parse(lantern.call("islands_read", {{"regions", many}}).substr(3));
    EXPECT_EQ(read["normalizedPlacements"].size(), 1024u);
    EXPECT_EQ(read["revision"], plain["revision"]);
}

TEST(LiveIslands, MovingTheOverlayFollowsWithTheIslands) {
    Lantern lantern;
    EXPECT_EQ(lantern.call("render_frame_move", {{"displayId", "2"}}, "window"),
              R"(err "Only Lantern's overlay moves between displays")");
    EXPECT_EQ(lantern.call("render_frame_move", {{"displayId", "9"}}), R"(err "Display is no longer connected")");
    (void)lantern.scripts("overlay");
    EXPECT_EQ(lantern.call("render_frame_move", {{"displayId", "1"}}), "ok null");
    EXPECT_TRUE(lantern.scripts("overlay").empty()) << "already there: nothing is published";
    EXPECT_EQ(lantern.call("render_frame_move", {{"displayId", "2"}}), "ok null");
    auto window = lantern.app.desktop().window("overlay");
    EXPECT_EQ(window->frame.x, 1440);
    EXPECT_EQ(window->frame.width, 1920);
    EXPECT_EQ(lantern.host().frames.at("overlay"), "2");
}

TEST(LiveIslands, ScreenChangesReconcileThenTellTheMainWindow) {
    Lantern lantern;
    shell::WindowConfig config;
    config.label = "window";
    config.url = "wynd-page://localhost/window.html";
    ASSERT_TRUE(lantern.app.app().create_window(config));
    (void)lantern.scripts("window");
    lantern.app.desktop().screens().set({screen(2, {0, 0, 1920, 1080})});
    lantern.app.app().turn_loop_for(std::chrono::milliseconds(20));
    auto scripts = lantern.scripts("window");
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), "window.dispatchEvent(new Event('wynd:displays-changed'));");
    EXPECT_EQ(lantern.host().frames.at("overlay"), "2");
    EXPECT_EQ(lantern.app.desktop().window("overlay")->frame.width, 1920);
}

TEST(LiveIslands, AnUnusableIslandLockGivesTheIslandsUp) {
    Lantern lantern;
    lantern.app.app().state<islands::Islands>().poison();
    ::testing::internal::CaptureStderr();
    islands::page_loading(lantern.app.app(), "overlay");
    islands::visibility_changed(lantern.app.app());
    auto printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("Wynd could not update the islands: Island geometry unavailable\n"),
              printed.rfind("Wynd could not update the islands"));
    EXPECT_FALSE(islands::SAMPLING.load());
    lantern.app.app().turn_loop_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(lantern.app.desktop().native_windows().attributes("overlay")->ignores_mouse);
    EXPECT_TRUE(displays::reset(lantern.app.app()));
}

TEST(LiveIslands, ASamplerThatCannotStartIsPrintedAndLeavesTheIslandsClickable) {
    Lantern lantern;
    islands::SAMPLING.store(false);
    lantern.app.desktop().pointer().fail_sampler("The pointer cannot be watched.");
    ::testing::internal::CaptureStderr();
    islands::start(lantern.app.app());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Wynd could not start the island pointer sampler: The pointer cannot be watched.\n");
    EXPECT_FALSE(islands::SAMPLING.load());
    ASSERT_TRUE(lantern.call("islands_publish", {{"regions", Json::array({region("a")})}}).starts_with("ok"));
    // Clicks still reach the island: the overlay takes input inside its shape.
    EXPECT_FALSE(lantern.app.desktop().native_windows().attributes("overlay")->ignores_mouse);
    auto commits = lantern.app.desktop().input_shapes().commits();
    ASSERT_FALSE(commits.empty());
    ASSERT_FALSE(commits.back().empty());
    EXPECT_FALSE(commits.back().front().second.empty());
    EXPECT_EQ(lantern.call("islands_start_drag", {{"id", "a"}, {"token", "t"}}),
              R"(err "Drag requires an interactive panel and held left button")");
    lantern.app.desktop().pointer().fail_sampler(std::nullopt);
}

TEST(LiveIslands, AThousandScreenChangesStartNoThread) {
    Lantern lantern;
    auto threads = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    lantern.app.app().turn_loop_for(std::chrono::milliseconds(20));
    const auto before = threads();
    for (int i = 0; i < 1000; ++i) {
        lantern.app.desktop().screens().set({screen(1, {0, 180, 1440, 900}), screen(2, {1440, 0, 1920 + i % 2, 1080})});
        EXPECT_EQ(threads(), before);
    }
    lantern.app.app().turn_loop_for(std::chrono::milliseconds(50));
    EXPECT_EQ(threads(), before);
    EXPECT_EQ(lantern.host().frames.at("overlay"), "1");
}

// The facts of the display showing the interface (here the overlay's) and
// the list of displays, as the page gets them: keys in ascending order,
// pixels as points times the scale, whole inches of the diagonal only from 1
// to 500.
TEST(LiveIslands, DisplayFactsNameTheOverlaysDisplayInPixelsAndInches) {
    Lantern lantern;
    auto built_in = screen(1, {0, 180, 1440, 900});
    built_in.built_in = true;
    built_in.scale = 2;
    built_in.width_mm = 302;  // 14.03 inches
    built_in.height_mm = 189;
    lantern.app.desktop().screens().set({built_in, screen(2, {1440, 0, 1920, 1080})});
    lantern.app.app().turn_loop_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lantern.call("display_facts", Json::object()),
              R"(ok {"displays":[{"builtin":true,"id":"1"},{"builtin":false,"id":"2"}],"height":1800,)"
              R"("inches":14,"scale":2.0,"width":2880,"wyndDisplayId":"1"})");
    ASSERT_EQ(lantern.call("render_frame_move", {{"displayId", "2"}}), "ok null");
    EXPECT_EQ(lantern.call("display_facts", Json::object()),
              R"(ok {"displays":[{"builtin":true,"id":"1"},{"builtin":false,"id":"2"}],"height":1080,)"
              R"("inches":null,"scale":1.0,"width":1920,"wyndDisplayId":"2"})")
        << "a display without a size in millimetres has no inches";

    struct Case {
        double width_mm, height_mm;
        std::optional<std::uint32_t> inches;
    };
    const Case cases[] = {
        {0, 0, std::nullopt},        {12.7, 0, 1},     {12.69, 0, std::nullopt}, {63.5, 0, 3},
        {25.4 * 500.49, 0, 500},     {25.4 * 500.5, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displays::macos::inches(c.width_mm, c.height_mm), c.inches) << c.width_mm << " x " << c.height_mm;
}

// The sampler thread on a clock of our own, against a scripted pointer:
// each tick lets every sleeper on the clock sleep again (so the sampler has
// posted what it posts), counts the posts, then serves the loop.
TEST(LiveIslands, TheSamplerPostsOnlyTheReadsThatCanMatter) {
    base::ManualClock clock;
    base::set_default_clock(&clock);
    {
        Lantern lantern;
        auto& app = lantern.app.app();
        auto& desktop = lantern.app.desktop();
        // Global y runs down from the top of the primary display, 1080 points
        // up in the system space the pointer is read in.
        auto pointer = [&](double x, double y, std::uint64_t buttons = 0) { desktop.pointer().set({x, 1080 - y, buttons}); };
        pointer(800, 600);
        islands::SAMPLING.store(false);
        const int asleep = clock.waiters();
        islands::start(app);
        ASSERT_TRUE(islands::SAMPLING.load());
        for (int i = 0; i < 5000 && clock.waiters() == asleep; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // `serve` false holds the main thread: posted reads wait.
        auto tick = [&](bool serve = true) {
            // Only the sampler's sleep ends on this step: it has finished its
            // tick once it began a new one and every sleeper sleeps again.
            const int sleepers = clock.waiters();
            const auto begun = clock.waits_begun();
            const auto posts = desktop.posts();
            clock.advance(islands::SAMPLER_TICK);
            for (int i = 0; i < 5000 && (clock.waits_begun() == begun || clock.waiters() < sleepers); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto posted = desktop.posts() - posts;
            if (serve) app.turn_loop_for(std::chrono::milliseconds(2));
            return posted;
        };
        auto cursors = [&] {
            int n = 0;
            for (const auto& script : lantern.scripts("overlay"))
                n += script.starts_with("window.dispatchEvent(new CustomEvent('wynd:cursor'");
            return n;
        };

        EXPECT_EQ(tick(), 1u) << "the first read learns where the primary display's top is";
        EXPECT_EQ(tick(), 0u);
        pointer(810, 600);
        EXPECT_EQ(tick(), 0u) << "no islands, no followers, no drag";
        pointer(820, 600, 1);
        EXPECT_EQ(tick(), 0u) << "a button pressed away from every island";
        pointer(820, 600);
        EXPECT_EQ(tick(), 0u);
        EXPECT_EQ(cursors(), 0);

        ASSERT_TRUE(lantern.call("islands_publish", {{"regions", Json::array({region("a", 100, 100, 200, 50)})}})
                        .starts_with("ok"));
        app.turn_loop_for(std::chrono::milliseconds(5));
        (void)cursors();
        pointer(350, 125);  // 50 points right of the island
        EXPECT_EQ(tick(), 1u);
        EXPECT_EQ(cursors(), 1);
        EXPECT_EQ(tick(), 0u) << "resting near the island";
        EXPECT_EQ(tick(), 0u);
        pointer(800, 600);
        EXPECT_EQ(tick(), 1u);
        EXPECT_EQ(cursors(), 1) << "leaving the island's margin";
        pointer(810, 600);
        EXPECT_EQ(tick(), 0u);
        EXPECT_EQ(cursors(), 0);

        ASSERT_TRUE(lantern.call("islands_follow_pointer", {{"follows", true}}).starts_with("ok"));
        app.turn_loop_for(std::chrono::milliseconds(5));
        (void)cursors();
        for (double x : {900.0, 950.0, 1000.0}) {
            pointer(x, 600);
            EXPECT_EQ(tick(), 1u) << "a follower hears every move";
        }
        EXPECT_EQ(cursors(), 3);

        // While the main thread is held, at most one read waits for it.
        std::size_t queued = 0;
        for (double x : {1010.0, 1020.0, 1030.0, 1040.0}) {
            pointer(x, 600);
            queued += tick(false);
        }
        EXPECT_EQ(queued, 1u);
        app.turn_loop_for(std::chrono::milliseconds(5));
        EXPECT_EQ(cursors(), 1);
        pointer(1050, 600);
        EXPECT_EQ(tick(), 1u) << "the next read once the waiting one ran";
        islands::stop_sampler();
    }
    base::set_default_clock(nullptr);
}

}  // namespace
}  // namespace wynd
