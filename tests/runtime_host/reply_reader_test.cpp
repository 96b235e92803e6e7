// Reading the runtime's output lines as replies.
#include <gtest/gtest.h>

#include <string>

#include "main/runtime/reply.hpp"

namespace wynd {
namespace {

const std::string TOKEN32(32, 't');

struct ReadCase {
    const char* name;
    std::string line;
    bool valid;
    ReplyKind kind = ReplyKind::busy;
};

class ReplyReaderTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReplyReaderTable, ReadsOrRefuses) {
    const auto& c = GetParam();
    auto reply = read_reply(c.line);
    ASSERT_EQ(reply.has_value(), c.valid) << c.line << (reply ? "" : " -> " + reply.error());
    if (c.valid) EXPECT_EQ(reply->kind, c.kind);
}

const std::string READY = R"({"type":"ready","url":"http://127.0.0.1:4100","token":")" + TOKEN32 + "\"";

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyReaderTable,
    testing::Values(
        ReadCase{"busy_with_extra_member", R"({"type":"busy","note":"x"})", true, ReplyKind::busy},
        ReadCase{"ready_with_extra_member", READY + R"(,"extra":1})", true, ReplyKind::ready},
        ReadCase{"ready_without_url", R"({"type":"ready","token":")" + TOKEN32 + "\"}", false},
        ReadCase{"ready_url_not_text", R"({"type":"ready","url":7,"token":")" + TOKEN32 + "\"}", false},
        ReadCase{"ready_titled_apps_number", READY + R"(,"titledWindowApps":42})", true, ReplyKind::ready},
        ReadCase{"ready_repeated_token", READY + R"(,"token":"again"})", false},
        ReadCase{"failed_repeated_message", R"({"type":"failed","message":"x","message":"y"})", false},
        ReadCase{"failed_without_message", R"({"type":"failed"})", false},
        ReadCase{"failed_newer_store_null", R"({"type":"failed","message":"x","newerStore":null})", true,
                 ReplyKind::failed},
        ReadCase{"failed_newer_store_bad", R"({"type":"failed","message":"x","newerStore":{"files":3}})", false},
        ReadCase{"failed_saved_by_incomplete",
                 R"({"type":"failed","message":"x","newerStore":{"savedBy":{"version":"1.0.0"}}})", false},
        ReadCase{"type_capitalised", R"({"type":"Ready"})", false},
        ReadCase{"kind_instead_of_type", R"({"kind":"ready"})", false},
        ReadCase{"type_number", R"({"type":7})", false},
        ReadCase{"type_repeated", R"({"type":"busy","type":"busy"})", false},
        ReadCase{"type_repeated_differently", R"({"type":"stopped","type":"busy"})", false},
        ReadCase{"empty_line", "", false},
        ReadCase{"not_an_object", R"(["busy"])", false},
        ReadCase{"native_unknown_operation", R"({"type":"native","id":"1","operation":"screenrecording.read"})",
                 false},
        ReadCase{"native_numeric_id", R"({"type":"native","id":7,"operation":"restart"})", false},
        ReadCase{"native_without_operation", R"({"type":"native","id":"7"})", false},
        ReadCase{"native_repeated_id", R"({"type":"native","id":"7","id":"8","operation":"restart"})", false},
        ReadCase{"native_restart_with_extra", R"({"type":"native","id":"7","operation":"restart","x":[1]})", true,
                 ReplyKind::native},
        ReadCase{"native_numeric_operation", R"({"type":"native","id":"7","operation":24})", true,
                 ReplyKind::native},
        ReadCase{"native_operation_30", R"({"type":"native","id":"7","operation":30})", false},
        ReadCase{"stopped_trailing_spaces", "{\"type\":\"stopped\"}   ", true, ReplyKind::stopped},
        ReadCase{"stopped_crlf", "{\"type\":\"stopped\"}\r", true, ReplyKind::stopped},
        ReadCase{"stopped_then_word", R"({"type":"stopped"} x)", false},
        ReadCase{"restartscheduled", R"({"type":"restartscheduled"})", true, ReplyKind::restartscheduled},
        ReadCase{"invalid_utf8_in_member", "{\"type\":\"busy\",\"note\":\"\xff\"}", false},
        ReadCase{"plain_words", "hello", false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReplyReader, ReadyCarriesConnectionMigrationAndNoFilterWhenAbsent) {
    auto reply = read_reply(READY + R"(,"extra":1})");
    ASSERT_TRUE(reply);
    const auto* ready = reply->ready();
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->connection, (RuntimeConnection{"http://127.0.0.1:4100", TOKEN32}));
    EXPECT_TRUE(ready->migration.is_null());
    EXPECT_FALSE(ready->titled_apps.has_value());
}

TEST(ReplyReader, ReadyKeepsMigrationAndReadsTitledApps) {
    auto reply = read_reply(READY + R"(,"migration":{"from":["a"]},"titledWindowApps":{"bundleIds":["com.x"],"withoutBundle":true}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ready()->migration, nlohmann::ordered_json::parse(R"({"from":["a"]})"));
    ASSERT_TRUE(reply->ready()->titled_apps);
    EXPECT_EQ(reply->ready()->titled_apps->bundle_ids, std::vector<std::string>{"com.x"});
    EXPECT_TRUE(reply->ready()->titled_apps->without_bundle);
}

TEST(ReplyReader, FailedKeepsItsRefusal) {
    auto reply = read_reply(
        R"({"type":"failed","message":"newer","newerStore":{"savedBy":{"version":"9.0.0","channel":"beta"},"needs":"9.0","other":1}})");
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->failed()->newer_store);
    EXPECT_EQ(reply->failed()->message, "newer");
    EXPECT_EQ(reply->failed()->newer_store->saved_by, (newer_store::SavedBy{"9.0.0", "beta"}));
    EXPECT_EQ(reply->failed()->newer_store->needs, "9.0");
    EXPECT_FALSE(reply->failed()->newer_store->files);
}

TEST(ReplyReader, NativeHandsTheOperationItsMembers) {
    auto reply = read_reply(R"({"operation":"window.picture","maxSide":5,"type":"native","id":"abc"})");
    ASSERT_TRUE(reply);
    const auto* native = reply->native();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->id, "abc");
    EXPECT_EQ(native->operation.name, "window.picture");
    EXPECT_EQ(native->operation.members.at("maxSide"), 5);
    EXPECT_FALSE(native->operation.members.contains("id"));
}

std::string nested(int depth) {
    std::string inner(static_cast<std::size_t>(depth - 1), '[');
    inner += std::string(static_cast<std::size_t>(depth - 1), ']');
    return R"({"type":"busy","note":)" + inner + "}";
}

TEST(ReplyReader, NestingLimitIs128Levels) {
    // The object itself is the first level.
    EXPECT_TRUE(read_reply(nested(128)));
    EXPECT_FALSE(read_reply(nested(129)));
}

}  // namespace
}  // namespace wynd
