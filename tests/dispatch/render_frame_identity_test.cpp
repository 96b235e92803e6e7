// `render_frame_identity` answers the calling frame who it is, on the main
// thread inside the dispatcher.

#include <gtest/gtest.h>

#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "support/headless_app.hpp"

namespace wynd {
namespace {

using testing::DispatchApp;

std::string reply_text(const shell::InvokeResponse& response) {
    return (response.ok ? "ok " : "err ") + std::get<shell::Json>(response.body).dump();
}

TEST(RenderFrameIdentity, AnswersEachFrameFromTheRegistry) {
    ASSERT_TRUE(dispatch::register_all_commands());
    DispatchApp app;
    app.app().manage<displays::Displays>();
    const islands::geometry::Display primary{"69733378", {0, 0, 1440, 900}, {0, 25, 1440, 875}};
    **app.app().state<displays::Displays>().registry.lock() = displays::registry::Registry{}.update({primary});

    struct Case {
        const char* frame;
        const char* answer;
    };
    for (const Case c : {
             Case{"overlay",
                  R"(ok {"frameLabel":"overlay","displayId":"69733378","isLeader":true,"revision":1,"kind":"overlay"})"},
             Case{"window", R"(ok {"frameLabel":"window","displayId":"","isLeader":false,"revision":0,"kind":"window"})"},
             Case{"main", R"(err "Not a Lantern frame")"},
         }) {
        auto answer = app.dispatch(DispatchApp::request("render_frame_identity", shell::Json::object(), c.frame));
        ASSERT_TRUE(answer.handled) << c.frame;
        ASSERT_TRUE(answer.ready()) << "answered before the dispatcher returns";
        EXPECT_EQ(reply_text(answer.get()), c.answer) << c.frame;
    }

    **app.app().state<displays::Displays>().registry.lock() = displays::registry::Registry{}.update({});
    EXPECT_EQ(reply_text(app.dispatch(DispatchApp::request("render_frame_identity", shell::Json::object(), "overlay")).get()),
              R"(err "No display is connected")");

    app.app().state<displays::Displays>().registry.poison();
    EXPECT_EQ(reply_text(app.dispatch(DispatchApp::request("render_frame_identity", shell::Json::object(), "overlay")).get()),
              R"(err "Display registry unavailable")");
    EXPECT_EQ(reply_text(app.dispatch(DispatchApp::request("render_frame_identity", shell::Json::object(), "window")).get()),
              R"(ok {"frameLabel":"window","displayId":"","isLeader":false,"revision":0,"kind":"window"})");
}

}  // namespace
}  // namespace wynd
