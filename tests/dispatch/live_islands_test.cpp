// The island page commands and the render-frame commands through the
// dispatcher, with the headless desktop: limits and the order of the
// checks, the clearing event before an invalid batch's error, the overlay's
// move between displays and the sampler's reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/islands/islands.hpp"
#include "runtime/desktop.hpp"
#include "runtime/refusal.hpp"
#include "support/headless_app.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd {
namespace {

using shell::Json;
using testing::DispatchApp;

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
    DispatchApp app;
    // `before` runs just before the installation.
    explicit Lantern(const std::function<void(DispatchApp&)>& before = {}) {
        EXPECT_TRUE(dispatch::register_all_commands());
        app.desktop().screens().set({screen(1, {0, 180, 1440, 900}), screen(2, {1440, 0, 1920, 1080})});
        app.app().manage<islands::Islands>();
        if (before) before(app);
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
        auto answer = app.dispatch(DispatchApp::request(command, std::move(args), frame));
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

// The identity script of the overlay on `display` at `revision`, and the
// visibility script, as the pages get them.
std::string identity_script(const std::string& display, int revision) {
    const std::string json = R"({"frameLabel":"overlay","displayId":")" + display +
                             R"(","isLeader":true,"revision":)" + std::to_string(revision) + R"(,"kind":"overlay"})";
    return "window.__WYND_RENDER_FRAME__.identity=" + json +
           ";window.dispatchEvent(new CustomEvent('wynd:render-frame',{detail:" + json + "}));";
}
std::string visibility_script(bool visible) {
    return std::string("window.dispatchEvent(new CustomEvent('wynd:visibility',{detail:") +
           (visible ? "true" : "false") + "}));";
}
// A page's log with the (long) island events by name only.
std::vector<std::string> without_island_details(std::vector<std::string> scripts) {
    for (auto& script : scripts)
        if (script.starts_with("window.dispatchEvent(new CustomEvent('wynd:islands'")) script = "wynd:islands";
    return scripts;
}

// The overlay's initialization script: the bootstrap script, the canvas
// pane's flag, then the frame bridge with the identity it was built with.
TEST(LiveIslands, TheOverlayIsBuiltHiddenWithItsScriptAndShownByThePublication) {
    Lantern lantern;
    auto webview = lantern.app.desktop().webview("overlay");
    ASSERT_TRUE(webview);
    ASSERT_FALSE(webview->init_scripts.empty());
    const std::string json = R"({"frameLabel":"overlay","displayId":"1","isLeader":true,"revision":1,"kind":"overlay"})";
    EXPECT_EQ(webview->init_scripts.back(),
              "BOOT;window.__WYND_MARLO_PANE_AVAILABLE__=true;window.__WYND_RENDER_FRAME__={identity:" + json +
                  ",read:function(){return window.__WYND_INVOKE__('render_frame_identity',{});}"
                  ",focus:function(displayId,kind){return window.__WYND_INVOKE__('focus_render_frame',"
                  "{displayId:displayId,kind:kind});}"
                  ",move:function(displayId){return window.__WYND_INVOKE__('render_frame_move',{displayId:displayId});}"
                  ",displayFacts:function(){return window.__WYND_INVOKE__('display_facts',{});}};");
    EXPECT_EQ(without_island_details(lantern.scripts("overlay")),
              (std::vector<std::string>{"wynd:islands", identity_script("1", 1), visibility_script(true)}));
    auto window = lantern.app.desktop().window("overlay");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Wynd");
    EXPECT_FALSE(window->decorations);
    EXPECT_TRUE(window->transparent);
    EXPECT_FALSE(window->always_on_top) << "floating comes from the frame's level";
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->focused);
}

// Part of the frames' life, one row each: what the overlay's, `main`'s and
// `window`'s pages heard, the command's answer, the registry's revision and
// where the overlay stands. Two displays side by side; the installation has
// built the overlay on the first (revision 1) unless a row says otherwise.
TEST(LiveIslands, FramesFollowTheDisplaysTheGatesAndTheCommands) {
    newer_store::record(newer_store::Refusal{std::nullopt, "/projects", std::nullopt, "9.0"});
    newer_store::COPY.store(true);  // the refusal holds nothing unless a row says so
    auto open = [](DispatchApp& app, const char* label) {
        shell::WindowConfig config;
        config.label = label;
        config.url = std::string("wynd-page://localhost/") + label + ".html";
        ASSERT_TRUE(app.app().create_window(config));
    };
    auto screens = [](Lantern& l, std::vector<platform::Screen> list) {
        l.app.desktop().screens().set(std::move(list));
        l.app.app().turn_loop_for(std::chrono::milliseconds(20));
    };
    const auto first = screen(1, {0, 180, 1440, 900}), second = screen(2, {1440, 0, 1920, 1080});
    auto move = [](Lantern& l, const char* display, const char* from = "overlay") {
        return l.call("render_frame_move", {{"displayId", display}}, from);
    };
    struct Row {
        const char* name;
        std::function<void(DispatchApp&)> before;  // before the installation
        std::function<std::string(Lantern&)> act;  // its answer, if any
        std::string answer;
        std::vector<std::string> overlay, main, window;
        int revision;
        double overlay_x;  // where the overlay stands
        bool overlay_shown = true;
    };
    const Row rows[] = {
        {"the same displays again: the revision stays, the identity goes again", {},
         [&](Lantern& l) { return screens(l, {first, second}), ""; }, "",
         {identity_script("1", 1), visibility_script(true)}, {}, {}, 1, 0},
        {"the overlay's display unplugged: it goes to the first display", {},
         [&](Lantern& l) {
             EXPECT_EQ(move(l, "2"), "ok null");
             (void)l.scripts("overlay");
             screens(l, {first});
             return "";
         },
         "", {"wynd:islands", identity_script("1", 3), visibility_script(true)}, {}, {}, 3, 0},
        {"a list without screens leaves everything as it was", {},
         [&](Lantern& l) { return screens(l, {}), ""; }, "", {}, {}, {}, 1, 0},
        {"with the remote interface switched on only `main` is refitted",
         [](DispatchApp& app) {
             app.app().manage<skin::Experimental>(std::filesystem::path("/nonexistent/experimental-ui.json"),
                                                  skin::State{}, "", std::nullopt);
         },
         [&](Lantern& l) {
             open(l.app, "main");
             **l.app.app().state<skin::Experimental>().state.lock() = skin::State{skin::Skin::custom, "", true, {}};
             screens(l, {first, screen(2, {1440, 0, 1920, 1200})});
             auto main = l.app.desktop().window("main");
             EXPECT_EQ(main->frame, (shell::Frame{0, 0, 1440, 900})) << "on the primary display";
             return "";
         },
         "", {"wynd:islands"}, {"wynd:islands", visibility_script(true)}, {}, 1, 0},
        {"while an update is required nothing at all happens", {},
         [&](Lantern& l) {
             l.app.app().manage<update_enforcement::Enforcement>();
             l.app.app().state<update_enforcement::Enforcement>().blocked.store(true);
             screens(l, {second, first});
             return "";
         },
         "", {}, {}, {}, 1, 0},
        {"during an interface switch nothing at all happens", {},
         [&](Lantern& l) {
             skin::TRANSITIONING.store(true);
             screens(l, {second, first});
             skin::TRANSITIONING.store(false);
             return "";
         },
         "", {}, {}, {}, 1, 0},
        {"a store hold: built and sized, never shown, the flag only stored, no focus",
         [](DispatchApp&) { newer_store::COPY.store(false); },
         [&](Lantern& l) {
             EXPECT_TRUE(displays::visibility::set_visible(l.app.app(), false));
             EXPECT_FALSE(displays::visibility::wanted(l.app.app()));
             EXPECT_EQ(l.call("focus_render_frame", {{"kind", "overlay"}}), "ok null");
             EXPECT_FALSE(l.app.desktop().window("overlay")->focused);
             newer_store::COPY.store(true);
             return "";
         },
         "", {}, {}, {}, 1, 0, false},
        {"hiding hides `overlay` and `main`, never `window`, and they ignore the mouse", {},
         [&](Lantern& l) {
             open(l.app, "main");
             open(l.app, "window");
             (void)l.scripts("main");
             (void)l.scripts("window");
             EXPECT_TRUE(displays::visibility::set_visible(l.app.app(), false));
             EXPECT_FALSE(l.app.desktop().window("main")->visible);
             EXPECT_TRUE(l.app.desktop().window("window")->visible);
             l.app.app().turn_loop_for(std::chrono::milliseconds(5));
             for (const char* label : {"overlay", "main"})
                 EXPECT_TRUE(l.app.desktop().native_windows().attributes(label)->ignores_mouse) << label;
             return "";
         },
         "", {visibility_script(false)}, {visibility_script(false)}, {}, 1, 0, false},
        {"while the runtime starts the overlay stays hidden and its focus waits for the boot",
         [](DispatchApp& app) { app.app().manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting().release())); },
         [&](Lantern& l) {
             EXPECT_EQ(l.call("focus_render_frame", {{"kind", "overlay"}}), "ok null");
             EXPECT_TRUE((*l.app.app().state<Desktop>().boot.lock())->overlay_focus_deferred);
             EXPECT_FALSE(l.app.desktop().window("overlay")->focused);
             return "";
         },
         "", {}, {}, {}, 1, 0, false},
        {"a move to the overlay's own display does nothing", {}, [&](Lantern& l) { return move(l, "1"); },
         "ok null", {}, {}, {}, 1, 0},
        {"a move from `main` fails before the display is looked at", {},
         [&](Lantern& l) { return move(l, "9", "main"); }, R"(err "Only Lantern's overlay moves between displays")",
         {}, {}, {}, 1, 0},
        {"a move to the second display", {}, [&](Lantern& l) { return move(l, "2"); }, "ok null",
         {identity_script("2", 2), "wynd:islands"}, {}, {}, 2, 1440},
        {"a move whose identity cannot be published answers its error; frame and islands moved", {},
         [&](Lantern& l) {
             EXPECT_TRUE(l.app.desktop().set_script_refusal("overlay", true));
             auto answer = move(l, "2");
             EXPECT_EQ(l.host().frames.at("overlay"), "2");
             return answer;
         },
         R"(err "The web view overlay refused the script.")", {}, {}, {}, 2, 1440},
        {"a focus of the main window builds, shows and focuses it", {},
         [&](Lantern& l) {
             auto answer = l.call("focus_render_frame", {{"kind", "window"}});
             auto window = l.app.desktop().window("window");
             EXPECT_TRUE(window && window->visible && window->focused);
             return answer;
         },
         "ok null", {}, {}, {"window.dispatchEvent(new Event('wynd:marlo-window-shown'));"}, 1, 0},
        {"a focus of the main window while Zoded UD is current is refused and leaves it alone", {},
         [&](Lantern& l) {
             l.app.app().manage<skin::Experimental>(std::filesystem::path("/nonexistent/experimental-ui.json"),
                                                    skin::State{}, "", std::nullopt);
             **l.app.app().state<skin::Experimental>().current.lock() = true;
             auto answer = l.call("focus_render_frame", {{"kind", "window"}});
             EXPECT_FALSE(l.app.desktop().window("window"));
             return answer;
         },
         R"(err "Lantern is not active")", {}, {}, {}, 1, 0},
        {"a focus of an unknown kind fails in the argument read", {},
         [&](Lantern& l) { return l.call("focus_render_frame", {{"kind", "main"}}); },
         R"(err "The frame kind must be \"overlay\" or \"window\".")", {}, {}, {}, 1, 0},
        {"after a reset the first stored update is revision 1 again", {},
         [&](Lantern& l) {
             EXPECT_TRUE(displays::reset(l.app.app()));
             screens(l, {first, second});
             return "";
         },
         "", {"wynd:islands", identity_script("1", 1), visibility_script(true)}, {}, {}, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Lantern lantern(row.before);
        lantern.app.app().turn_loop_for(std::chrono::milliseconds(5));
        (void)lantern.scripts("overlay");
        const std::string answer = row.act(lantern);
        lantern.app.app().turn_loop_for(std::chrono::milliseconds(5));
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(without_island_details(lantern.scripts("overlay")), row.overlay);
        EXPECT_EQ(without_island_details(lantern.scripts("main")), row.main);
        EXPECT_EQ(without_island_details(lantern.scripts("window")), row.window);
        EXPECT_EQ((**lantern.app.app().state<displays::Displays>().registry.lock()).revision, row.revision);
        auto overlay = lantern.app.desktop().window("overlay");
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->frame.x, row.overlay_x);
        EXPECT_EQ(overlay->visible, row.overlay_shown);
    }
}

// What a page heard, shortly: the identity and the island events by name,
// every other script whole.
std::string heard(const std::string& script) {
    static const std::string custom = "window.dispatchEvent(new CustomEvent('";
    if (script.starts_with("window.__WYND_RENDER_FRAME__.identity=")) return "identity";
    if (script.starts_with(custom + "wynd:islands'")) return "wynd:islands";
    return script;
}

// The display observer and the display facts, one row per situation, on a
// built-in 2x display of 1512 x 982 points that reports no size and a
// 27-inch display of 1920 x 1080 to its right; the main window `window` is
// opened after the installation on the first display and the application
// then becomes active, as at start-up.
TEST(LiveIslands, TheObserverTellsThePagesAndTheFactsNameTheDisplayShowingWynd) {
    const std::string changed = "window.dispatchEvent(new Event('wynd:displays-changed'));";
    const std::string active = "window.dispatchEvent(new Event('wynd:app-active'));";
    const std::string inactive = "window.dispatchEvent(new Event('wynd:app-inactive'));";
    const std::string shown = "window.dispatchEvent(new CustomEvent('wynd:visibility',{detail:true}));";
    const std::string on_first =
        R"(ok {"displays":[{"builtin":true,"id":"1"},{"builtin":false,"id":"2"}],"height":1964,"inches":null,)"
        R"("scale":2.0,"width":3024,"wyndDisplayId":"1"})";
    const std::string on_second =
        R"(ok {"displays":[{"builtin":true,"id":"1"},{"builtin":false,"id":"2"}],"height":1080,"inches":27,)"
        R"("scale":1.0,"width":1920,"wyndDisplayId":"2"})";
    auto built_in = screen(1, {0, 98, 1512, 982});
    built_in.built_in = true;
    built_in.scale = 2;
    auto large = screen(2, {1512, 0, 1920, 1080});
    large.width_mm = 597.7;  // 685.8 mm across: 27 inches
    large.height_mm = 336.2;
    const platform::SystemRect on_large{1600, 100, 800, 600};

    struct Row {
        const char* name;
        std::function<void(Lantern&)> act;
        std::vector<std::string> window, overlay;  // what each page heard
        std::string printed;
        std::string facts;  // the display_facts reply (empty: not asked)
        bool busy = false;  // the main thread serves nothing for 2.2 s
    };
    auto windows = [](Lantern& l) -> headless::HeadlessNativeWindows& { return l.app.desktop().native_windows(); };
    const Row rows[] = {
        {"a plugged display: the frames first, then the main window's event",
         [&](Lantern& l) { l.app.desktop().screens().set({built_in, large, screen(3, {3432, 0, 800, 600})}); },
         {"wynd:islands", changed}, {"wynd:islands", "identity", shown}, ""},
        {"a failed reconciliation is printed and the event still goes",
         [&](Lantern& l) {
             auto unnumbered = large;
             unnumbered.number.reset();
             l.app.desktop().screens().set({built_in, unnumbered});
         },
         {changed}, {}, "Wynd could not update display render frames: Display has no NSScreenNumber\n"},
        {"the main window moved to the other display, with no reconciliation",
         [&](Lantern& l) { ASSERT_TRUE(windows(l).user_moves("window", on_large)); }, {changed}, {}, "", on_second},
        {"the main window moved within its display",
         [&](Lantern& l) { ASSERT_TRUE(windows(l).user_moves("window", {300, 200, 800, 600})); }, {}, {}, "",
         on_first},
        {"the overlay moved to the other display is put back, silently",
         [&](Lantern& l) { ASSERT_TRUE(windows(l).user_moves("overlay", on_large)); }, {}, {}, "", on_first},
        {"`main` moved to the other display",
         [&](Lantern& l) {
             shell::WindowConfig config;
             config.label = "main";
             config.url = "wynd-page://localhost/remote.html";
             ASSERT_TRUE(l.app.app().create_window(config));
             ASSERT_TRUE(windows(l).user_moves("main", on_large));
         },
         {}, {}, ""},
        {"deactivation and activation",
         [&](Lantern& l) {
             l.app.desktop().set_application_active(false);
             l.app.desktop().set_application_active(true);
         },
         {}, {inactive, active}, ""},
        {"deactivation", [&](Lantern& l) { l.app.desktop().set_application_active(false); }, {}, {inactive}, ""},
        {"activation without an overlay",
         [&](Lantern& l) {
             ASSERT_TRUE(l.app.app().get_webview_window("overlay")->close());
             l.app.app().turn_loop_for(std::chrono::milliseconds(5));
             l.app.desktop().set_application_active(true);
             l.app.desktop().set_application_active(false);
         },
         {}, {}, ""},
        {"the main window hidden: the overlay's display",
         [&](Lantern& l) {
             ASSERT_TRUE(windows(l).user_moves("window", on_large));
             ASSERT_TRUE(l.app.app().get_webview_window("window")->hide());
         },
         {changed}, {}, "", on_first},
        {"the main window minimized: the overlay's display",
         [&](Lantern& l) {
             ASSERT_TRUE(windows(l).user_moves("window", on_large));
             ASSERT_TRUE(l.app.desktop().set_window_minimized("window", true));
         },
         {changed}, {}, "", on_first},
        {"neither frame shown: the primary display, not the overlay's",
         [&](Lantern& l) {
             ASSERT_EQ(l.call("render_frame_move", {{"displayId", "2"}}), "ok null");
             ASSERT_TRUE(l.app.app().get_webview_window("window")->hide());
             ASSERT_TRUE(l.app.app().get_webview_window("overlay")->hide());
         },
         {"wynd:islands"}, {"identity", "wynd:islands"}, "", on_first},
        {"a main thread busy for more than 2 seconds", [](Lantern&) {}, {}, {}, "",
         R"(err "Wynd could not read the displays")", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Lantern lantern;
        auto& app = lantern.app.app();
        lantern.app.desktop().screens().set({built_in, large});
        app.turn_loop_for(std::chrono::milliseconds(20));
        shell::WindowConfig config;
        config.label = "window";
        config.url = "wynd-page://localhost/window.html";
        config.frame = {100, 100, 800, 600};
        ASSERT_TRUE(app.create_window(config));
        lantern.app.desktop().set_application_active(false);
        lantern.app.desktop().set_application_active(true);
        app.turn_loop_for(std::chrono::milliseconds(5));
        (void)lantern.scripts("window");
        (void)lantern.scripts("overlay");

        ::testing::internal::CaptureStderr();
        row.act(lantern);
        app.turn_loop_for(std::chrono::milliseconds(20));
        std::vector<std::string> window, overlay;
        for (const auto& script : lantern.scripts("window")) window.push_back(heard(script));
        for (const auto& script : lantern.scripts("overlay")) overlay.push_back(heard(script));
        std::string answer;
        if (!row.facts.empty()) {
            auto asked = lantern.app.dispatch(DispatchApp::request("display_facts", Json::object(), "overlay"));
            if (row.busy) std::this_thread::sleep_for(std::chrono::milliseconds(2200));
            for (int i = 0; i < 500 && !asked.ready(); ++i) app.turn_loop_for(std::chrono::milliseconds(2));
            answer = body_of(asked.get());
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.printed);
        EXPECT_EQ(window, row.window);
        EXPECT_EQ(overlay, row.overlay);
        EXPECT_EQ(answer, row.facts);
    }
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
