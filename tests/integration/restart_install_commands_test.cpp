// The restart and update-install page commands through the whole bridge:
// which pages may call them, what they answer, and what reaches the runtime.
#include <gtest/gtest.h>

#include "integration/support/permission_app.hpp"
#include "main/startup/quit_restart.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::testing {
namespace {

using Json = shell::Json;

struct Row {
    const char* command;
    const char* window;
    const char* url;
    bool blocked;
    std::string reply;        // as the page gets it
    bool restart_requested;   // the runtime was asked to say when it is idle
};

const std::string FOREIGN = "https://elsewhere.example/";
const std::string OWN_SHELL = "Only Wynd's own pages may use this bridge.";
const std::string NOT_ACTIVE_UI = "Only the active experimental UI may use this bridge.";
const std::string REQUIRED = "An update is required to continue using Wynd.";

TEST(RestartAndInstallCommands, CommandByCallerByUpdaterState) {
    const std::vector<Row> rows = {
        {"app_restart", "window", OWN_PAGE.c_str(), false, R"({"ok":{"scheduled":true}})", true},
        {"app_restart", "overlay", "wynd-page://localhost/overlay.html", false, R"({"ok":{"scheduled":true}})", true},
        // The remote interface is off: its page is as foreign as any other.
        {"app_restart", "main", "https://remote.example/cobalt/", false, Json{{"err", NOT_ACTIVE_UI}}.dump(), false},
        {"app_restart", "window", FOREIGN.c_str(), false, Json{{"err", NOT_ACTIVE_UI}}.dump(), false},
        {"update_install", "window", OWN_PAGE.c_str(), false,
         R"({"err":"No Wynd update is ready to install."})", false},
        {"update_install", "window", FOREIGN.c_str(), false, Json{{"err", OWN_SHELL}}.dump(), false},
        {"update_install_cancel", "window", OWN_PAGE.c_str(), false,
         R"({"err":"No Wynd update is waiting to install."})", false},
        {"update_install_cancel", "window", FOREIGN.c_str(), false, Json{{"err", OWN_SHELL}}.dump(), false},
        // While an update is required the gate refuses all three first.
        {"app_restart", "window", OWN_PAGE.c_str(), true, Json{{"err", REQUIRED}}.dump(), false},
        {"update_install", "window", OWN_PAGE.c_str(), true, Json{{"err", REQUIRED}}.dump(), false},
        {"update_install_cancel", "window", OWN_PAGE.c_str(), true, Json{{"err", REQUIRED}}.dump(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " from " + row.url + (row.blocked ? " while blocked" : ""));
        PermissionApp t(false);
        t.app->manage<Restart>();
        t.app->manage<Lifecycle>(app_lifecycle());
        t.app->manage<update_enforcement::Enforcement>();
        t.app->state<update_enforcement::Enforcement>().blocked.store(row.blocked);
        EXPECT_EQ(t.call(row.command, Json::object(), row.window, row.url).dump(), row.reply);
        auto lines = t.lines();
        bool asked = std::ranges::count(lines, std::string(R"({"type":"restartWhenIdle"})")) == 1;
        EXPECT_EQ(asked, row.restart_requested);
    }
}

TEST(RestartAndInstallCommands, ARestartAskedTwiceAsksTheRuntimeOnce) {
    PermissionApp t(false);
    t.app->manage<Restart>();
    t.app->manage<Lifecycle>(app_lifecycle());
    EXPECT_EQ(t.call("app_restart").dump(), R"({"ok":{"scheduled":true}})");
    EXPECT_EQ(t.call("app_restart").dump(), R"({"ok":{"scheduled":true}})");
    EXPECT_EQ(std::ranges::count(t.lines(), std::string(R"({"type":"restartWhenIdle"})")), 1);
}

}  // namespace
}  // namespace wynd::testing
