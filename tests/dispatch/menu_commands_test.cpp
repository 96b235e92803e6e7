// The menu commands as the dispatcher serves them: their arguments read
// before the body runs, and the answers of their bodies.

#include <gtest/gtest.h>

#include "main/dispatch/wiring.hpp"
#include "overlay/displays/displays.hpp"
#include "support/headless_app.hpp"

namespace wynd {
namespace {

using testing::DispatchApp;
using shell::Json;

std::string answer_text(const shell::InvokeResponse& response) {
    return (response.ok ? "ok " : "err ") + std::get<Json>(response.body).dump();
}

TEST(MenuCommands, ReadTheirArgumentsAndAnswerFromTheirBodies) {
    ASSERT_TRUE(dispatch::register_all_commands());
    DispatchApp app;
    app.app().manage<displays::Displays>();
    struct Case {
        const char* command;
        const char* arguments;
        const char* window;
        const char* answer;
    } cases[] = {
        {"menu_render", R"({"visible":true})", "overlay", R"(err "Missing items.")"},
        {"menu_render", R"({"items":[],"visible":true})", "window",
         R"(err "Only the current leader can render the menu")"},
        {"menu_render", R"({"items":[],"visible":true})", "links", R"(err "Not a Lantern frame")"},
        {"menu_edit_owner", R"({})", "overlay", ""},
        {"menu_edit_owner", R"({"board":true})", "overlay", "ok null"},
        {"menu_edit_steps", R"({"undo":"no"})", "overlay", ""},
        {"menu_edit_steps", R"({"redo":false})", "overlay", "ok null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
        auto answer = app.dispatch(DispatchApp::request(c.command, Json::parse(c.arguments), c.window));
        ASSERT_TRUE(answer.handled);
        const auto body = answer_text(answer.get());
        if (*c.answer) {
            EXPECT_EQ(body, c.answer);
        } else {
            // A reader error names the command's key.
            EXPECT_TRUE(body.starts_with("err ")) << body;
            EXPECT_NE(body.find(std::string(c.command) == "menu_edit_owner" ? "board" : "undo"), std::string::npos)
                << body;
        }
    }
}

}  // namespace
}  // namespace wynd
