// The privacy permissions' page commands over the headless desktop's control
// socket protocol, one table of callers: an own page passes to the
// permission, any other page is refused with kind "access" before anything
// is touched, and sends no fact.
#include <gtest/gtest.h>

#include "integration/support/permission_app.hpp"

namespace wynd::testing {
namespace {

using Json = shell::Json;

struct Command {
    const char* name;
    Json args;
};

const Command COMMANDS[] = {
    {"screen_recording_read", Json::object()},         {"screen_recording_request", Json::object()},
    {"screen_recording_disable", Json::object()},      {"screen_recording_open_settings", Json::object()},
    {"screen_recording_repair", Json::object()},       {"accessibility_read", Json::object()},
    {"accessibility_request", Json::object()},         {"accessibility_open_settings", Json::object()},
    {"automation_read", {{"target", "photoshop"}}},    {"automation_request", {{"target", "photoshop"}}},
    {"automation_open_settings", {{"target", "photoshop"}}}, {"folder_access_read", {{"folder", "desktop"}}},
    {"folder_access_request", {{"folder", "desktop"}}}, {"folder_access_open_settings", {{"folder", "desktop"}}},
};

struct Caller {
    const char* name;
    const char* window;
    const char* url;
    bool passes;
};

TEST(PermissionCommands, OnlyOwnPagesReachThePermissions) {
    const Caller callers[] = {
        {"own page", "window", "wynd-page://localhost/window.html", true},
        {"own page in the overlay", "overlay", "wynd-page://localhost/overlay.html", true},
        // The remote interface is not switched on: its page is foreign.
        {"remote page while the remote interface is off", "main", "https://remote.example/cobalt/", false},
        {"foreign page", "window", "https://elsewhere.example/", false},
    };
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.name);
        PermissionApp t(false);
        t.desktop->privacy().set_screen_capture_allowed(false);
        (void)t.app->create_window({.label = caller.window, .url = caller.url});
        t.app->turn_loop_for(std::chrono::milliseconds(10));
        for (const auto& command : COMMANDS) {
            SCOPED_TRACE(command.name);
            Json request = {{"op", "invoke"}, {"window", caller.window}, {"url", caller.url},
                            {"command", command.name}, {"args", command.args}};
            auto answer = Json::parse(headless::handle_control_line(*t.desktop, request.dump()));
            if (caller.passes) {
                EXPECT_FALSE(answer.contains("err") && answer["err"].is_object() && answer["err"]["kind"] == "access")
                    << answer.dump();
                EXPECT_EQ(t.lines().size(), 1u) << "one fact";
            } else {
                EXPECT_EQ(answer.dump(),
                          R"({"err":{"kind":"access","message":"Only the active experimental UI may use this bridge."}})");
            }
        }
        if (!caller.passes) {
            EXPECT_EQ(t.lines(), std::vector<std::string>{});
            EXPECT_EQ(t.desktop->workspace().opened_outside(), std::vector<std::string>{});
            auto counts = t.desktop->privacy().counts();
            EXPECT_EQ(counts.probes + counts.accessibility_prompts + counts.automation_prompts, 0);
        }
    }
}

}  // namespace
}  // namespace wynd::testing
