// The invoke bridge as a page sees it: replies, errors, raw bytes, failures
// of command bodies, the one-answer rule and the access check.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/error.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using shell::Bytes;
using shell::Json;

class BridgeTest : public testing::AppFixture {};

TEST_F(BridgeTest, PageGetsTheReplyWithWhatTheBridgeKnowsOfTheCall) {
    shell::Builder builder;
    builder.invoke_handler([](shell::Invoke& call) {
        if (call.request.command != "describe_call") return false;
        const auto& r = call.request;
        call.responder.ok(Json{{"args", *r.json()},
                               {"window", r.window_label},
                               {"webview", r.webview_label},
                               {"url", r.url},
                               {"header", r.header("X-Trace").value_or("")}});
        return true;
    });
    start(std::move(builder));
    open_window();

    auto reply = desktop->invoke("window", "", "describe_call", Json{{"relativePath", "a/b.txt"}},
                                 {{"X-Trace", "42"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(std::get<Json>(reply->body),
              (Json{{"args", {{"relativePath", "a/b.txt"}}},
                    {"window", "window"},
                    {"webview", "window"},
                    {"url", "wynd-page://localhost/window.html"},
                    {"header", "42"}}));

    // A page at another URL is seen at that URL.
    auto remote = call("describe_call", Json::object(), "window", "https://example.test/app");
    EXPECT_EQ(std::get<Json>(remote.body)["url"], "https://example.test/app");
}

TEST_F(BridgeTest, ErrorsReachThePageAsStringOrRecord) {
    shell::Builder builder;
    builder.invoke_handler([](shell::Invoke& call) {
        if (call.request.command == "fails_plain") call.responder.err("The file is missing.");
        else if (call.request.command == "fails_record")
            call.responder.err_record(base::error_record("tooLarge", "The file is too large.", {{"limit", 4}}));
        else return false;
        return true;
    });
    start(std::move(builder));
    open_window();

    struct Case {
        const char* command;
        Json expected;
    } cases[] = {
        {"fails_plain", "The file is missing."},
        {"fails_record", {{"kind", "tooLarge"}, {"message", "The file is too large."}, {"limit", 4}}},
        {"no_such_command", "Command no_such_command not found"},
    };
    for (const auto& c : cases) {
        auto reply = call(c.command);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(std::get<Json>(reply.body), c.expected) << c.command;
    }
}

TEST_F(BridgeTest, RawBytesTravelByteExactBothWays) {
    shell::Builder builder;
    builder.invoke_handler([](shell::Invoke& call) {
        const auto* bytes = std::get_if<Bytes>(&call.request.payload);
        if (!bytes) return call.responder.err("bytes expected"), true;
        Bytes reversed(bytes->rbegin(), bytes->rend());
        call.responder.ok_bytes(std::move(reversed));
        return true;
    });
    start(std::move(builder));
    open_window();

    Bytes sent;
    for (int round = 0; round < 3; ++round)
        for (int value = 0; value < 256; ++value) sent.push_back(static_cast<std::uint8_t>(value));
    sent.push_back(0);  // a trailing NUL must survive too

    auto reply = call("reverse_bytes", sent);
    ASSERT_TRUE(reply.ok);
    ASSERT_TRUE(std::holds_alternative<Bytes>(reply.body));
    EXPECT_EQ(std::get<Bytes>(reply.body), Bytes(sent.rbegin(), sent.rend()));

    auto empty = call("reverse_bytes", Bytes{});
    EXPECT_EQ(std::get<Bytes>(empty.body), Bytes{});
}

TEST_F(BridgeTest, ACommandThatThrowsAnswersAnErrorAndTheAppGoesOn) {
    shell::Builder builder;
    builder.invoke_handler([](shell::Invoke& call) -> bool {
        if (call.request.command == "explodes") throw std::runtime_error("disk on fire");
        if (call.request.command == "explodes_after_taking") {
            auto taken = std::move(call.responder);  // dropped while unwinding
            throw std::runtime_error("late fire");
        }
        if (call.request.command == "explodes_oddly") throw 7;
        call.responder.ok("still here");
        return true;
    });
    start(std::move(builder));
    open_window();

    auto first = call("explodes");
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(std::get<Json>(first.body), "Command explodes failed: disk on fire");
    auto second = call("explodes_after_taking");
    EXPECT_FALSE(second.ok);
    EXPECT_NE(std::get<Json>(second.body).get<std::string>().find("explodes_after_taking"), std::string::npos);
    EXPECT_FALSE(call("explodes_oddly").ok);
    EXPECT_EQ(std::get<Json>(call("ping").body), "still here");
}

TEST_F(BridgeTest, EveryCallIsAnsweredExactlyOnce) {
    std::atomic<int> second_answer_taken{-1};
    std::vector<std::thread> workers;
    shell::Builder builder;
    builder.invoke_handler([&](shell::Invoke& call) {
        const auto& command = call.request.command;
        if (command == "answers_twice") {
            call.responder.ok("first");
            second_answer_taken = call.responder.ok("second") ? 1 : 0;
        } else if (command == "forgets_to_answer") {
            auto dropped = std::move(call.responder);
        } else if (command == "answers_later") {
            workers.emplace_back([responder = std::move(call.responder)]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                responder.ok("from a worker");
            });
        } else {
            return false;
        }
        return true;
    });
    start(std::move(builder));
    open_window();

    EXPECT_EQ(std::get<Json>(call("answers_twice").body), "first");
    EXPECT_EQ(second_answer_taken, 0);

    auto forgotten = call("forgets_to_answer");
    EXPECT_FALSE(forgotten.ok);
    EXPECT_EQ(std::get<Json>(forgotten.body), "The command forgets_to_answer ended without an answer.");

    EXPECT_EQ(std::get<Json>(call("answers_later").body), "from a worker");
    for (auto& worker : workers) worker.join();
}

TEST_F(BridgeTest, TheAccessCheckRefusesBeforeTheHandlerAndExemptsChannelCollection) {
    std::atomic<int> handled{0};
    std::vector<std::string> checked;
    shell::Builder builder;
    builder.access_check([&](const shell::InvokeRequest& request) -> std::optional<std::string> {
        checked.push_back(request.command);
        if (request.command == "allowed_command") return std::nullopt;
        return "Command " + request.command + " not allowed by ACL";
    });
    builder.invoke_handler([&](shell::Invoke& call) {
        ++handled;
        call.responder.ok(nullptr);
        return true;
    });
    start(std::move(builder));
    open_window();

    auto refused = call("quit_required_update");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(std::get<Json>(refused.body), "Command quit_required_update not allowed by ACL");
    EXPECT_EQ(handled, 0);

    // The shell's own operations are checked like application commands...
    auto listen = call(std::string(shell::EVENT_LISTEN_COMMAND), Json{{"event", "wynd://link"}, {"handler", 1}});
    EXPECT_FALSE(listen.ok);
    // ...except the page's collection of channel messages.
    auto collect = call(std::string(shell::CHANNEL_COLLECT_COMMAND), Json{{"id", "__WYND_CHANNEL__:3"}});
    EXPECT_TRUE(collect.ok);
    EXPECT_EQ(std::get<Json>(collect.body), nullptr);

    EXPECT_TRUE(call("allowed_command").ok);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(checked, (std::vector<std::string>{"quit_required_update", std::string(shell::EVENT_LISTEN_COMMAND),
                                                 "allowed_command"}));
}

}  // namespace
}  // namespace wynd
