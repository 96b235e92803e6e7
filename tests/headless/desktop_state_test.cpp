// The headless desktop's own state: focus, visibility and web views behave
// like a small desktop.

#include <gtest/gtest.h>

#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using shell::Json;

class DesktopStateTest : public testing::AppFixture {};

TEST_F(DesktopStateTest, FocusMovesBetweenWindowsAndHidingGivesItUp) {
    std::vector<std::string> focus_events;
    shell::Builder builder;
    builder.on_window_event([&](shell::AppHandle&, const shell::WindowEvent& event) {
        if (auto* focus = std::get_if<shell::Focused>(&event.event))
            focus_events.push_back(event.label + (focus->focused ? " +" : " -"));
    });
    start(std::move(builder));
    open_window("window");
    open_window("overlay", "/overlay.html");
    EXPECT_FALSE(desktop->window("window")->focused);
    EXPECT_TRUE(desktop->window("overlay")->focused);

    auto window = handle().get_webview_window("window");
    ASSERT_TRUE(window->set_focus());
    EXPECT_TRUE(*window->is_focused());
    ASSERT_TRUE(window->hide());
    EXPECT_FALSE(*window->is_visible());
    EXPECT_FALSE(*window->is_focused());
    ASSERT_TRUE(window->set_frame({10, 20, 300, 200}));
    EXPECT_EQ(*window->frame(), (shell::Frame{10, 20, 300, 200}));
    EXPECT_EQ(focus_events, (std::vector<std::string>{"window +", "window -", "overlay +", "overlay -", "window +",
                                                      "window -"}));

    ASSERT_TRUE(window->close());
    auto gone = window->show();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "The window window no longer exists.");
    EXPECT_FALSE(handle().create_window({.label = "overlay"}));  // labels are unique
}

TEST_F(DesktopStateTest, PageLoadsAreReportedAsTheyHappen) {
    std::vector<std::string> loads;
    shell::Builder builder;
    builder.on_page_load([&](shell::AppHandle&, const std::string& webview, const shell::PageLoadEvent& event) {
        loads.push_back(webview + (event.phase == shell::PageLoadEvent::Phase::started ? " started " : " finished ") +
                        event.url);
    });
    start(std::move(builder));
    open_window();
    ASSERT_TRUE(handle().get_webview_window("window")->navigate("https://example.test/"));
    desktop->turn_loop_for(std::chrono::milliseconds(1));
    EXPECT_EQ(*handle().get_webview_window("window")->url(), "https://example.test/");
    EXPECT_EQ(loads, (std::vector<std::string>{"window started wynd-page://localhost/window.html",
                                               "window finished wynd-page://localhost/window.html",
                                               "window started https://example.test/",
                                               "window finished https://example.test/"}));
}

}  // namespace
}  // namespace wynd
