// Where the main window is, as its page and the capture code ask it on the
// headless desktop: presence, display, the capture number, following, and
// the window buttons.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/stderr_capture.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/health.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "interface/wynd_window/presence.hpp"
#include "interface/wynd_window/traffic_lights.hpp"
#include "overlay/displays/displays.hpp"
#include "shell/app.hpp"

namespace wynd::wynd_window {
namespace {

using namespace std::chrono_literals;

struct WindowFacts : ::testing::Test, testing::HeadlessApp {
    std::optional<testing::StderrCapture> quiet;  // what the tests print is not read

    void SetUp() override {
        health::STARTED.store(true);  // no monitor thread in these tests
        skin::TRANSITIONING.store(false);
        NUMBER.store(0);
        start_app();
        platform::Screen screen;
        screen.number = 7;
        screen.frame = screen.visible_frame = {0, 0, 1440, 900};
        desktop->screens().set({screen});
        app->manage<displays::Displays>();
        quiet.emplace();
    }
    void TearDown() override {
        unfollow(*app);
        forget_presence();
        quiet.reset();
    }

    // Runs `ask` on a thread of its own while this (the main) thread serves
    // the loop, as a page command's task does.
    template <class F>
    auto off_main(F ask) {
        auto answer = std::async(std::launch::async, std::move(ask));
        while (answer.wait_for(0ms) != std::future_status::ready) app->turn_loop_for(2ms);
        return answer.get();
    }
    std::string presence() {
        auto answer = off_main([this] { return window_presence(*app); });
        return answer ? std::string(to_string(*answer)) : "error: " + answer.error();
    }
    void place(const shell::Json& settings) {
        auto request = settings;
        request["op"] = "window_placement";
        request["window"] = "window";
        auto line = headless::handle_control_line(*desktop, request.dump());
        ASSERT_EQ(line.find("\"err\""), std::string::npos) << line;
    }
    std::uint32_t number() { return std::uint32_t(desktop->native_windows().record("window")->attributes.number); }
    // Another application's window over the main window's whole frame.
    void cover(bool covered) {
        std::vector<platform::ListedWindow> rows;
        auto frame = desktop->window("window")->frame;
        if (covered) rows.push_back({::getpid() + 1, "Other", "", 0, frame.x, frame.y, frame.width, frame.height, 1, 99});
        rows.push_back({::getpid(), "Wynd", "Wynd", 0, frame.x, frame.y, frame.width, frame.height, 1, number()});
        desktop->window_list().set(rows);
    }
    std::vector<std::string> scripts() {
        std::vector<std::string> out;
        for (const auto& e : desktop->take_evaluations("window"))
            if (e.contains("script")) out.push_back(e["script"].get<std::string>());
        return out;
    }
};

TEST_F(WindowFacts, NeverBuilt) {
    EXPECT_EQ(presence(), "closed");
    auto display = off_main([this] { return window_display(*app); });
    ASSERT_TRUE(display);
    EXPECT_EQ(*display, std::nullopt);
    EXPECT_FALSE(window_presence_followed());
    EXPECT_EQ(off_main([this] { return capture_number(*app); }).error(), "Wynd's expanded window is not open");
}

TEST_F(WindowFacts, PresenceFirstMatchWins) {
    ASSERT_TRUE(build(*app));
    struct Case {
        std::string name;
        bool shown, minimized, focused, active_space, unobscured, listed_over;
        std::string presence;
    };
    const std::vector<Case> cases = {
        {"hidden", false, false, false, true, true, false, "closed"},
        {"minimized", true, true, false, true, true, false, "minimized"},
        {"minimized and covered", true, true, false, false, false, true, "minimized"},
        {"another workspace, covered there", true, false, false, false, false, true, "elsewhere"},
        {"focused and overlapped", true, false, true, true, true, true, "showing"},
        {"fully obscured", true, false, false, true, false, false, "covered"},
        {"another application's window over it", true, false, false, true, true, true, "covered"},
        {"nothing over it", true, false, false, true, true, false, "showing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = app->get_webview_window("window");
        ASSERT_TRUE(c.shown ? window->show() : window->hide());
        ASSERT_TRUE(desktop->set_window_minimized("window", c.minimized));
        app->turn_loop_for(1ms);
        if (c.focused) {
            desktop->set_application_active(true);
            ASSERT_TRUE(desktop->user_focus("window", true));
        } else {
            ASSERT_TRUE(desktop->user_focus("window", false));
        }
        place({{"onActiveSpace", c.active_space}, {"unobscured", c.unobscured}});
        cover(c.listed_over);
        EXPECT_EQ(presence(), c.presence);
    }
    EXPECT_EQ(NUMBER.load(), number()) << "the facts reading learns the window's number";
}

TEST_F(WindowFacts, DisplayAndCaptureNumber) {
    ASSERT_TRUE(show(*app, false));
    auto display = off_main([this] { return window_display(*app); });
    ASSERT_TRUE(display);
    EXPECT_EQ(*display, std::optional<std::string>("7"));
    auto captured = off_main([this] { return capture_number(*app); });
    ASSERT_TRUE(captured) << captured.error();
    EXPECT_EQ(*captured, number());

    ASSERT_TRUE(desktop->set_window_minimized("window", true));
    app->turn_loop_for(1ms);
    EXPECT_EQ(off_main([this] { return capture_number(*app); }).error(), "Wynd's expanded window is not visible");
    display = off_main([this] { return window_display(*app); });
    ASSERT_TRUE(display);
    EXPECT_EQ(*display, std::nullopt);

    skin::TRANSITIONING.store(true);
    EXPECT_EQ(off_main([this] { return capture_number(*app); }).error(), "Lantern is not active");
    skin::TRANSITIONING.store(false);
}

TEST_F(WindowFacts, FollowingTellsThePageOfEachChangeAndOneUnfollow) {
    ASSERT_TRUE(show(*app, false));
    (void)scripts();
    auto rows = [this] { return window_list::list(*app).value(); };
    cover(false);
    follow(*app, rows());
    EXPECT_TRUE(scripts().empty()) << "the number is unknown before a presence reading";
    EXPECT_FALSE(window_presence_followed());

    ASSERT_EQ(presence(), "showing");
    const std::vector<std::string> changed = {"window.dispatchEvent(new Event('wynd:window-presence-changed'));"};
    follow(*app, rows());
    EXPECT_EQ(scripts(), changed);
    EXPECT_TRUE(window_presence_followed());
    follow(*app, rows());
    EXPECT_TRUE(scripts().empty());
    cover(true);
    follow(*app, rows());
    EXPECT_EQ(scripts(), changed);
    desktop->window_list().set({});
    follow(*app, rows());
    EXPECT_EQ(scripts(), changed) << "off screen";

    unfollow(*app);
    unfollow(*app);
    EXPECT_EQ(scripts(),
              std::vector<std::string>{"window.dispatchEvent(new Event('wynd:window-presence-unfollowed'));"});
    EXPECT_FALSE(window_presence_followed());
}

TEST_F(WindowFacts, TrafficLightsFromTheButtonFrames) {
    ASSERT_TRUE(build(*app));
    auto lights = [this](const char* caller) { return off_main([this, caller] { return window_traffic_lights(*app, caller); }); };
    EXPECT_EQ(lights("overlay").error(), "Only Window reads its own traffic lights");
    EXPECT_EQ(window_set_traffic_lights_dimmed(*app, "overlay", true).error(), "Only Window dims its own traffic lights");
    auto read = lights("window");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::nullopt) << "a window without buttons";

    place({{"buttons", {{"close", {7, 3, 14, 16}}, {"minimize", {27, 3, 14, 16}}, {"zoom", {47, 3, 14, 16}}}}});
    read = lights("window");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->to_json().dump(), R"({"redLeft":12.0,"greenRight":66.0})");

    ASSERT_TRUE(window_set_traffic_lights_dimmed(*app, "window", true));
    app->turn_loop_for(1ms);
    auto record = desktop->native_windows().record("window").value();
    EXPECT_EQ(record.buttons_alpha, 0.6);
    EXPECT_EQ(record.buttons->close->x, 12);
    EXPECT_EQ(record.buttons->minimize->x, 32);
    EXPECT_EQ(record.buttons->zoom->x, 52);
    EXPECT_EQ(record.buttons->zoom->y, 3);
    ASSERT_TRUE(window_set_traffic_lights_dimmed(*app, "window", false));
    app->turn_loop_for(1ms);
    EXPECT_EQ(desktop->native_windows().record("window")->buttons_alpha, 1.0);

    place({{"buttons", {{"close", {7, 3, 14, 16}}, {"minimize", {27, 3, 14, 16}}, {"zoom", nullptr}}}});
    read = lights("window");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::nullopt) << "no zoom button";
}

}  // namespace
}  // namespace wynd::wynd_window
