// Reading the runtime's output lines as replies.
#include <set>
#include <gtest/gtest.h>

#include <string>

#include "runtime/reply.hpp"

namespace wynd {
namespace {

const std::string TOKEN32(32, 't');

struct ReadCase {
    const char* name;
    std::string line;
    bool valid;
    ReplyKind kind = ReplyKind::busy;
};

class ReplyReaderTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReplyReaderTable, ReadsOrRefuses) {
    const auto& c = GetParam();
    auto reply = read_reply(c.line);
    ASSERT_EQ(reply.has_value(), c.valid) << c.line << (reply ? "" : " -> " + reply.error());
    if (c.valid) EXPECT_EQ(reply->kind, c.kind);
}

const std::string READY_LINE = R"({"type":"ready","url":"http://127.0.0.1:4100","token":")" + TOKEN32 + "\"";

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyReaderTable,
    ::testing::Values(
        ReadCase{"busy_with_extra_member", R"({"type":"busy","note":"x"})", true, ReplyKind::busy},
        ReadCase{"ready_with_extra_member", READY_LINE + R"(,"extra":1})", true, ReplyKind::ready},
        ReadCase{"ready_without_url", R"({"type":"ready","token":")" + TOKEN32 + "\"}", false},
        ReadCase{"ready_url_not_text", R"({"type":"ready","url":7,"token":")" + TOKEN32 + "\"}", false},
        ReadCase{"ready_titled_apps_number", READY_LINE + R"(,"titledWindowApps":42})", true, ReplyKind::ready},
        ReadCase{"ready_repeated_token", READY_LINE + R"(,"token":"again"})", false},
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
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReplyReader, ReadyCarriesConnectionMigrationAndNoFilterWhenAbsent) {
    auto reply = read_reply(READY_LINE + R"(,"extra":1})");
    ASSERT_TRUE(reply);
    const auto* ready = reply->ready();
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->connection, (RuntimeConnection{"http://127.0.0.1:4100", TOKEN32}));
    EXPECT_TRUE(ready->migration.is_null());
    EXPECT_FALSE(ready->titled_apps.has_value());
}

TEST(ReplyReader, ReadyKeepsMigrationAndReadsTitledApps) {
    auto reply = read_reply(READY_LINE + R"(,"migration":{"from":["a"]},"titledWindowApps":{"bundleIds":["com.x"],"withoutBundle":true}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ready()->migration, nlohmann::ordered_json::parse(R"({"from":["a"]})"));
    ASSERT_TRUE(reply->ready()->titled_apps);
    EXPECT_EQ(reply->ready()->titled_apps->bundle_ids, std::set<std::string>{"com.x"});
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
    auto reply = read_reply(
        R"({"operation":"window.picture","maxSide":5,"type":"native",)"
        R"("target":{"sourceId":"s","sourceEpoch":18446744073709551615,"windowId":"w"},"id":"abc"})");
    ASSERT_TRUE(reply) << reply.error();
    const auto* native = reply->native();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->id, "abc");
    EXPECT_EQ(native->operation.tag(), "window.picture");
    const auto& picture = std::get<desktop_capabilities::WindowPicture>(native->operation.kind);
    EXPECT_EQ(picture.max_side, 5u);
    EXPECT_EQ(picture.target, (app_windows::Target{"s", 18446744073709551615u, "w"}));
}

// The operation's members beside type and id, read as a native line.
Result<desktop_capabilities::Operation> operation_of(const std::string& members) {
    auto reply = read_reply(R"({"type":"native","id":"r",)" + members + "}");
    if (!reply) return base::fail(reply.error());
    return reply->native()->operation;
}

TEST(ReplyReader, NativeOperationsThatAreRefused) {
    const std::string target = R"("target":{"sourceId":"s","sourceEpoch":1,"windowId":"w"})";
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"no tag", R"("enabled":true)"},
        {"tag in other case", R"("operation":"Restart")"},
        {"unknown tag", R"("operation":"restart.now")"},
        {"tag twice", R"("operation":"restart","operation":"restart")"},
        {"tag 30", R"("operation":30)"},
        {"tag -1", R"("operation":-1)"},
        {"tag 24.0", R"("operation":24.0)"},
        {"tag true", R"("operation":true)"},
        {"enabled text", R"("operation":"experimentalUI","enabled":"yes")"},
        {"automation without target", R"("operation":"automation.read")"},
        {"automation target number", R"("operation":"automation.request","target":1)"},
        {"field twice", R"("operation":"automation.openSettings","target":"a","target":"a")"},
        {"post without notification", R"("operation":"notifications.post")"},
        {"evenInFront null", R"("operation":"notifications.post","notification":{},"evenInFront":null)"},
        {"picture number", R"("operation":"notifications.post","notification":{},"picture":1)"},
        {"folder unknown", R"("operation":"folderAccess.read","folder":"pictures")"},
        {"folder missing", R"("operation":"folderAccess.request")"},
        {"channel capital", R"("operation":"updateChannel.select","channel":"Beta")"},
        {"channel unknown", R"("operation":"updateChannel.select","channel":"dev")"},
        {"account number", R"("operation":"releaseGrants.accountChanged","account":5)"},
        {"nodeIds number", R"("operation":"marloPane.readNodes","session":"s","nodeIds":["a",1])"},
        {"nodeIds text", R"("operation":"marloPane.readNodes","session":"s","nodeIds":"a")"},
        {"sign-in without session", R"("operation":"marloPane.signIn","ticket":"t","origin":"o")"},
        {"sign-out origin null", R"("operation":"marloPane.signOut","origin":null)"},
        {"tools without request", R"("operation":"marloPane.tools","session":"s","target":{"url":"u","conversationId":"c"})"},
        {"tools target without url", R"("operation":"marloPane.tools","session":"s","target":{"conversationId":"c"},"request":1)"},
        {"tools target url twice",
         R"("operation":"marloPane.tools","session":"s","target":{"url":"u","url":"v","conversationId":"c"},"request":1)"},
        {"maxSide -1", R"("operation":"window.picture",)" + target + R"(,"maxSide":-1)"},
        {"maxSide 1.0", R"("operation":"window.picture",)" + target + R"(,"maxSide":1.0)"},
        {"maxSide 1.5", R"("operation":"window.picture",)" + target + R"(,"maxSide":1.5)"},
        {"maxSide 1e3", R"("operation":"window.picture",)" + target + R"(,"maxSide":1e3)"},
        {"maxSide 4294967296", R"("operation":"window.picture",)" + target + R"(,"maxSide":4294967296)"},
        {"maxSide missing", R"("operation":"window.picture",)" + target},
        {"target undeclared member",
         R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":1,"windowId":"w","z":0},"maxSide":1)"},
        {"target epoch negative",
         R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":-1,"windowId":"w"},"maxSide":1)"},
    };
    for (const auto& [name, members] : refused) {
        EXPECT_TRUE(nlohmann::ordered_json::accept("{" + members + "}")) << name << ": not JSON at all";
        EXPECT_FALSE(operation_of(members)) << name;
    }
    EXPECT_FALSE(read_reply(R"({"type":"native","id":5,"operation":"restart"})"));
}

TEST(ReplyReader, NativeOperationsAndWhatTheyHold) {
    using namespace desktop_capabilities;
    auto restart = operation_of(R"("operation":24,"unknown":{"x":[1]})");
    ASSERT_TRUE(restart);
    EXPECT_TRUE(std::holds_alternative<Restart>(restart->kind));

    auto ui = operation_of(R"("operation":"experimentalUI","enabled":null)");
    ASSERT_TRUE(ui);
    EXPECT_EQ(std::get<ExperimentalUI>(ui->kind).enabled, std::nullopt);

    auto post = operation_of(R"("operation":"notifications.post","notification":{"id":"n","job":"j","title":"t"},"picture":null)");
    ASSERT_TRUE(post);
    EXPECT_FALSE(std::get<NotificationsPost>(post->kind).even_in_front);
    EXPECT_EQ(std::get<NotificationsPost>(post->kind).picture, std::nullopt);

    auto sign_in = operation_of(R"("operation":"marloPane.signIn","session":"s","ticket":"t")");
    ASSERT_TRUE(sign_in);
    EXPECT_EQ(std::get<MarloPaneSignIn>(sign_in->kind).ticket, "t");
    EXPECT_EQ(std::get<MarloPaneSignIn>(sign_in->kind).origin, std::nullopt);

    auto tools = operation_of(
        R"("operation":"marloPane.tools","session":"s","target":{"url":"u","conversationId":"c","more":1},"request":null)");
    ASSERT_TRUE(tools);
    EXPECT_TRUE(std::get<MarloPaneTools>(tools->kind).request.is_null());

    auto select = operation_of(R"("channel":"beta","operation":"updateChannel.select")");
    ASSERT_TRUE(select);
    EXPECT_EQ(std::get<UpdateChannelSelect>(select->kind).channel, Channel::beta);

    auto picture = operation_of(R"("operation":"window.picture","target":{"sourceId":"s","sourceEpoch":0,"windowId":"w"},"maxSide":4294967295)");
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::get<WindowPicture>(picture->kind).max_side, 4294967295u);

    // Every position names the kind of that tag.
    for (std::size_t position = 0; position < Operation::KINDS; ++position) {
        auto by_number = operation_of(R"("operation":)" + std::to_string(position));
        if (by_number) EXPECT_EQ(by_number->tag(), *tag_at(position));
    }
    EXPECT_EQ(*tag_at(0), "experimentalUI");
    EXPECT_EQ(*tag_at(29), "window.picture");
    EXPECT_FALSE(tag_at(30));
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
