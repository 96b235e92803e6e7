// The shell's page interface, run in Node against a fake transport, and the
// reading of transport messages from pages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "shell/page_api.hpp"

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

    auto json = shell::transport_message(R"({"command":"link_read","json":{"a":1,"a":2}})");
    ASSERT_TRUE(json);
    EXPECT_EQ(std::get<Json>(json->payload), (Json{{"a", 2}}));

    for (const char* bad : {R"({"json":{}})", R"({"command":"x","bytes":"not base64!"})",
                            R"({"command":"x","headers":{"a":1}})", R"({"command":"x"} tail)", "[]"})
        EXPECT_FALSE(shell::transport_message(bad)) << bad;

    EXPECT_EQ(shell::transport_reply(shell::InvokeResponse::success_bytes({0, 1, 255})),
              (Json{{"ok", true}, {"bytes", "AAH/"}}));
    EXPECT_EQ(shell::transport_reply(shell::InvokeResponse::error("No.")), (Json{{"ok", false}, {"json", "No."}}));
}

}  // namespace
}  // namespace wynd
