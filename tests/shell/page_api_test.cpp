// The shell's page interface, run in Node against a fake transport, and the
// reading of transport messages from pages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/repeated_keys.hpp"
#include "shell/page_api.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using shell::Json;

TEST(PageApiTest, ThePageInterfaceWorksInAScriptEngine) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    auto script = std::filesystem::temp_directory_path() / ("wynd-page-api-" + std::to_string(::getpid()) + ".js");
    std::ofstream(script) << shell::page_api_script();
    std::string command = "node " WYND_SOURCE_DIR "/tests/shell/support/page_api_check.mjs " + script.string();
    int status = std::system(command.c_str());
    std::filesystem::remove(script);
    EXPECT_EQ(status, 0);
}

TEST(PageApiTest, TransportMessagesAreReadStrictly) {
    auto call = shell::transport_message(R"({"command":"runtime_fetch","headers":{"Wynd-Runtime-Request":"x"},"bytes":"AAH/"})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, "runtime_fetch");
    EXPECT_EQ(call->headers.at("wynd-runtime-request"), "x");
    EXPECT_EQ(std::get<shell::Bytes>(call->payload), (shell::Bytes{0, 1, 255}));

    // A key given twice: the later value, and where the repeat was, as a
    // pointer into the arguments (repeats outside them are not the page's
    // arguments).
    auto json = shell::transport_message(
        R"({"command":"link_read","command":"link_read","json":{"a":1,"a":2,"b":{"c":[{"d":0,"d":1}]}}})");
    ASSERT_TRUE(json);
    EXPECT_EQ(std::get<Json>(json->payload), (Json{{"a", 2}, {"b", {{"c", Json::array({{{"d", 1}}})}}}}));
    EXPECT_EQ(json->repeated, (std::vector<std::string>{"/a", "/b/c/0/d"}));
    // A header named twice, also in another letter case, cannot be told
    // apart: refused.
    for (const char* twice : {R"({"command":"x","headers":{"X-A":"1","X-A":"2"}})",
                              R"({"command":"x","headers":{"X-A":"1","x-a":"2"}})"}) {
        auto refused = shell::transport_message(twice);
        ASSERT_FALSE(refused) << twice;
        EXPECT_EQ(refused.error(), R"(The page sent the call header "x-a" more than once.)");
    }

    for (const char* bad : {R"({"json":{}})", R"({"command":"x","bytes":"not base64!"})",
                            R"({"command":"x","headers":{"a":1}})", R"({"command":"x"} tail)", "[]"})
        EXPECT_FALSE(shell::transport_message(bad)) << bad;

    EXPECT_EQ(shell::transport_reply(shell::InvokeResponse::success_bytes({0, 1, 255})),
              (Json{{"ok", true}, {"bytes", "AAH/"}}));
    EXPECT_EQ(shell::transport_reply(shell::InvokeResponse::error("No.")), (Json{{"ok", false}, {"json", "No."}}));
}

// Calls whose arguments give a key twice, sent as the page interface's
// transport messages and handed to the application as a backend hands them:
// the commands whose records refuse a repeated key name it; the same
// arguments without the repeat pass.
class PageApiRepeatedKeys : public testing::AppFixture {};

TEST_F(PageApiRepeatedKeys, AKeyGivenTwiceIsRefusedByTheCommandsThatReadRecords) {
    testing::RepeatedKeyFolders folders;
    testing::wire_all_commands();
    auto binding = std::make_shared<AppBinding>();
    start(testing::desktop_builder(binding));
    binding->bind(handle());
    open_window("window", "/window.html");
    testing::ready_for_repeated_keys(handle());
    auto send = [&](const std::string& command, const std::string& args) {
        auto message = shell::transport_message(R"({"command":)" + Json(command).dump() + R"(,"headers":{},"json":)" +
                                                args + "}");
        if (!message) return Json{{"unreadable", message.error()}};
        message->window_label = "window";
        auto reply = desktop->invoke(std::move(*message), std::chrono::seconds(30));
        if (!reply) return Json{{"unanswered", reply.error()}};
        const auto* body = std::get_if<Json>(&reply->body);
        return Json{{reply->ok ? "ok" : "err", body ? *body : Json("(bytes)")}};
    };
    for (const auto& c : folders.cases()) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(send(c.command, c.repeated), (Json{{"err", c.refusal}}));
        auto passed = send(c.command, c.plain);
        ASSERT_TRUE(passed.contains("ok")) << passed.dump();
        EXPECT_TRUE(testing::has_members(passed["ok"], c.reply)) << passed.dump();
    }
}

}  // namespace
}  // namespace wynd
