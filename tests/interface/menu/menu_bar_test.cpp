// Where the status item sits, as pages read it and hear of its changes, and
// its clicks while the remote interface is active.

#include <gtest/gtest.h>

#include <thread>

#include "interface/menu_bar/observe.hpp"
#include "interface/menu_bar/state.hpp"
#include "support/menu_app.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd {
namespace {

using testing::MenuApp;
using shell::Json;

constexpr std::uint32_t SCREEN = 69733378;

struct MenuBar : ::testing::Test {
    MenuApp t;

    void SetUp() override {
        platform::Screen primary;
        primary.number = SCREEN;
        primary.frame = {0, 0, 1440, 900};
        primary.visible_frame = {0, 0, 1440, 875};
        t.desktop().screens().set({primary});
        place({1200, 878, 22, 22});
    }
    void TearDown() override {
        menu_bar::macos::stop();
        updater::HIDDEN_FOR_INSTALL.store(false);
    }

    void place(platform::SystemRect frame, bool unoccluded = true, bool hidden = false) {
        auto* item = t.desktop().status_items().item("wynd-overlay");
        item->frame = frame;
        item->screen = SCREEN;
        item->unoccluded = unoccluded;
        item->hidden = hidden;
        t.desktop().status_items().place_changed();
        t.app.turn();
    }
    std::string read() {
        auto state = menu_bar::read(t.handle());
        return state ? menu_bar::to_json(*state).dump() : "error: " + state.error();
    }
    void listen(const std::string& label, const std::string& event) {
        auto url = t.handle().get_webview_window(label)->url();
        auto answer = t.desktop().invoke(label, *url, std::string(shell::EVENT_LISTEN_COMMAND),
                                         Json{{"event", event}, {"handler", 1}});
        ASSERT_TRUE(answer) << answer.error();
    }
    // The payloads of `event` dispatched into the web view since the last call.
    std::vector<std::string> heard(const std::string& label, const std::string& event) {
        std::vector<std::string> out;
        for (const auto& entry : t.desktop().take_evaluations(label))
            if (entry.contains("event") && entry["event"] == event) out.push_back(entry["payload"].dump());
        return out;
    }
};

TEST_F(MenuBar, MeasuresTheItemFromTheTopOfThePrimaryScreen) {
    EXPECT_EQ(read(), R"({"supported":true,"bounds":{"x":1200.0,"y":0.0,"width":22.0,"height":22.0},)"
                      R"("displayId":"69733378","visible":true})");
    place({1200, 878, 22, 22}, false);
    EXPECT_EQ(read(), R"({"supported":true,"bounds":{"x":1200.0,"y":0.0,"width":22.0,"height":22.0},)"
                      R"("displayId":"69733378","visible":false})");
    place({1200, 878, 22, 22}, true, true);
    EXPECT_EQ(read(), R"({"supported":false,"bounds":null,"displayId":null,"visible":false})");
    t.desktop().status_items().remove("wynd-overlay");
    EXPECT_EQ(read(), "error: Menu bar icon unavailable");
}

TEST_F(MenuBar, PublishesOnlyChangesToTheOverlayWhileLanternIsCurrent) {
    // Set-up started the observer; the state of SetUp's placing was told.
    listen("overlay", "wynd://menu-bar");
    place({1200, 878, 22, 22});  // the same down to the last bit
    EXPECT_TRUE(heard("overlay", "wynd://menu-bar").empty());
    place({1201, 878, 22, 22});
    auto told = heard("overlay", "wynd://menu-bar");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], R"({"supported":true,"bounds":{"x":1201.0,"y":0.0,"width":22.0,"height":22.0},)"
                       R"("displayId":"69733378","visible":true})");
    place({1201, 878, 22, 22}, false);
    EXPECT_EQ(heard("overlay", "wynd://menu-bar").size(), 1u);

    t.set_remote_current(true);
    place({1202, 878, 22, 22});
    EXPECT_TRUE(heard("overlay", "wynd://menu-bar").empty());
    t.set_remote_current(false);
    menu_bar::macos::stop();
    place({1203, 878, 22, 22});
    EXPECT_TRUE(heard("overlay", "wynd://menu-bar").empty());

    std::string off_main;
    std::thread([&] { off_main = menu_bar::macos::observe(t.handle()).error(); }).join();
    EXPECT_EQ(off_main, "Menu bar observation requires the main thread");
}

TEST_F(MenuBar, ClicksReachTheRemotePageOnlyForALeftClickWhileItIsActive) {
    shell::WindowConfig config;
    config.label = "main";
    config.url = "https://ui.example.com/";
    ASSERT_TRUE(t.handle().create_window(config));
    listen("main", "wynd://menu-bar-click");
    auto click = [&](const char* button) {
        auto line = headless::handle_control_line(
            t.desktop(), Json{{"op", "status_click"}, {"id", "wynd-overlay"}, {"button", button}}.dump());
        EXPECT_EQ(line, R"({"ok":true})");
        t.app.turn();
        return heard("main", "wynd://menu-bar-click");
    };
    EXPECT_TRUE(click("left").empty());  // Lantern: the menu opens, nothing is told

    (*t.handle().state<skin::Experimental>().state.lock())->active = true;
    ASSERT_TRUE(t.handle().get_webview_window("main")->set_focus());
    ASSERT_TRUE(t.desktop().user_focus("main", false));
    t.app.turn();
    ASSERT_FALSE(t.desktop().window("main")->focused);
    auto told = click("left");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], R"({"bounds":{"x":1200.0,"y":878.0,"width":22.0,"height":22.0},"button":"left"})");
    EXPECT_TRUE(t.desktop().window("main")->focused);
    EXPECT_TRUE(click("right").empty());

    updater::HIDDEN_FOR_INSTALL.store(true);
    EXPECT_TRUE(click("left").empty());
    EXPECT_TRUE(t.desktop().application_hidden());
}

TEST_F(MenuBar, OnlyTheOverlaysOwnPageOrTheActiveRemotePageMayRead) {
    auto overlay = *t.handle().get_webview_window("overlay");
    auto window = *t.handle().get_webview_window("window");
    auto answer = [&](const shell::WebviewWindow& caller) {
        auto state = menu_bar::menu_bar_read(t.handle(), caller);
        return state ? std::string("ok") : state.error();
    };
    EXPECT_EQ(answer(overlay), "ok");
    EXPECT_EQ(answer(window), "Only the active experimental UI may use this bridge.");
    t.set_remote_current(true);
    EXPECT_EQ(answer(overlay), "Only the active experimental UI may use this bridge.");
}

}  // namespace
}  // namespace wynd
