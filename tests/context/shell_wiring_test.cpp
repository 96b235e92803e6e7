// The grant check plugged into the shell's invoke bridge on the headless
// desktop: refused calls never reach the handler and carry the ACL text, the
// page's own/remote context comes from the page scheme, and the shell's
// channel collection stays exempt.

#include <gtest/gtest.h>

#include <vector>

#include "context/access_check.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using shell::Json;

class GrantWiring : public testing::AppFixture {
protected:
    void SetUp() override {
        shell::Builder builder;
        builder.access_check(
            context::make_access_check(std::make_shared<const context::GrantTable>(context::builtin_grant_table())));
        builder.invoke_handler([this](shell::Invoke& call) {
            handled.push_back(call.request.command);
            call.responder.ok(nullptr);
            return true;
        });
        start(std::move(builder));
        open_window("window", "/window.html");
        open_window("main", "/index.html");
    }

    std::vector<std::string> handled;
};

TEST_F(GrantWiring, RefusedCallsNeverReachTheHandler) {
    // Own page in `window`: shell-pages commands pass, remote-only ones do not.
    EXPECT_TRUE(call("runtime_connection").ok);
    auto refused = call("app_quit");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(std::get<Json>(refused.body), "Command app_quit not allowed by ACL");
    // The name is reported exactly as the page sent it.
    auto unknown = call("Runtime_Connection");
    EXPECT_EQ(std::get<Json>(unknown.body), "Command Runtime_Connection not allowed by ACL");

    // A remote page in `main` on HTTPS: remote-interface commands only.
    EXPECT_TRUE(call("app_quit", Json::object(), "main", "https://example.test/app").ok);
    EXPECT_FALSE(call("marlo_pane_still", Json::object(), "main", "https://example.test/app").ok);
    // The same remote page in `window` gets nothing.
    EXPECT_FALSE(call("runtime_connection", Json::object(), "window", "https://example.test/app").ok);

    EXPECT_EQ(handled, (std::vector<std::string>{"runtime_connection", "app_quit"}));
}

TEST_F(GrantWiring, ShellOperationsAreCheckedButChannelCollectionIsExempt) {
    auto listen_remote = call(std::string(shell::EVENT_LISTEN_COMMAND), Json{{"event", "wynd://x"}, {"handler", 1}},
                              "window", "https://example.test/");
    EXPECT_FALSE(listen_remote.ok);
    EXPECT_EQ(std::get<Json>(listen_remote.body),
              "Command " + std::string(shell::EVENT_LISTEN_COMMAND) + " not allowed by ACL");
    auto hide_own = call(std::string(shell::APP_HIDE_COMMAND));
    EXPECT_FALSE(hide_own.ok);
    // Streaming to a remote page needs channel collection to pass the check.
    auto collect = call(std::string(shell::CHANNEL_COLLECT_COMMAND), Json{{"id", "__WYND_CHANNEL__:3"}}, "main",
                        "https://example.test/");
    EXPECT_TRUE(collect.ok);
    EXPECT_TRUE(handled.empty());
}

}  // namespace
}  // namespace wynd
