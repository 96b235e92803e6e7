// Page channels and named events: what the page collects, in what order, and
// who receives what.

#include <gtest/gtest.h>

#include "shell/page_api.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using shell::Bytes;
using shell::Json;

class ChannelEventTest : public testing::AppFixture {
protected:
    void SetUp() override {
        shell::Builder builder;
        builder.invoke_handler([this](shell::Invoke& call) {
            if (call.request.command != "stream") return false;
            auto channel = handle().channel(call.request, call.request.json()->at("onProgress"));
            if (!channel) return call.responder.err(channel.error()), true;
            kept = *channel;
            EXPECT_TRUE(channel->send(Json{{"type", "head"}, {"status", 200}}));
            EXPECT_TRUE(channel->send_bytes(Bytes{0, 1, 2, 255}));
            EXPECT_TRUE(channel->send(Json{{"type", "end"}}));
            call.responder.ok(nullptr);
            return true;
        });
        start(std::move(builder));
        open_window();
        open_window("overlay", "/overlay.html");
    }

    shell::InvokeResponse collect(std::string_view reference, std::string window = "window") {
        return call(std::string(shell::CHANNEL_COLLECT_COMMAND), Json{{"id", reference}}, std::move(window));
    }

    shell::Channel kept;
};

TEST_F(ChannelEventTest, ThePageCollectsChannelMessagesInTheOrderSent) {
    ASSERT_TRUE(call("stream", Json{{"onProgress", "__WYND_CHANNEL__:7"}}).ok);

    auto head = collect("__WYND_CHANNEL__:7");
    EXPECT_EQ(std::get<Json>(head.body), (Json{{"message", {{"type", "head"}, {"status", 200}}}}));
    auto chunk = collect("__WYND_CHANNEL__:7");
    EXPECT_EQ(std::get<Bytes>(chunk.body), (Bytes{0, 1, 2, 255}));
    auto end = collect("__WYND_CHANNEL__:7");
    EXPECT_EQ(std::get<Json>(end.body), (Json{{"message", {{"type", "end"}}}}));
    EXPECT_EQ(std::get<Json>(collect("__WYND_CHANNEL__:7").body), nullptr);

    // Another page's channel of the same id is a different channel.
    EXPECT_EQ(std::get<Json>(collect("__WYND_CHANNEL__:7", "overlay").body), nullptr);

    // The page was told once, when the first message found the channel
    // empty; it collected the rest in the same go.
    auto page = desktop->webview("window");
    ASSERT_EQ(page->channel_messages.size(), 1u);
    EXPECT_EQ(page->channel_messages[0], (Json{{"channel", 7}, {"message", {{"type", "head"}, {"status", 200}}}}));

    // Emptied, the channel tells the page of its next message again (raw
    // bytes by their count), and of no further one while that one waits.
    ASSERT_TRUE(kept.send_bytes(Bytes{9, 8}));
    ASSERT_TRUE(kept.send(Json{{"type", "end"}}));
    desktop->turn_loop_for(std::chrono::milliseconds(1));
    page = desktop->webview("window");
    ASSERT_EQ(page->channel_messages.size(), 2u);
    EXPECT_EQ(page->channel_messages[1], (Json{{"channel", 7}, {"bytes", 2}}));
    EXPECT_EQ(std::get<Bytes>(collect("__WYND_CHANNEL__:7").body), (Bytes{9, 8}));
}

TEST_F(ChannelEventTest, AChannelClosesWhenItsPageGoesAway) {
    ASSERT_TRUE(call("stream", Json{{"onProgress", "__WYND_CHANNEL__:1"}}).ok);
    ASSERT_TRUE(desktop->page_navigated("window", handle().page_url("/blank.html")));
    desktop->turn_loop_for(std::chrono::milliseconds(1));

    auto sent = kept.send(Json{{"type", "end"}});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "The page closed the channel.");
    // Nothing of the old page's queue reaches the new page.
    EXPECT_EQ(std::get<Json>(collect("__WYND_CHANNEL__:1").body), nullptr);
}

TEST_F(ChannelEventTest, ABadChannelReferenceIsRefused) {
    for (const char* reference : {"__WYND_CHANNEL__:", "__WYND_CHANNEL__:1x", "channel:1", "__WYND_CHANNEL__:-1"}) {
        auto reply = call("stream", Json{{"onProgress", reference}});
        EXPECT_FALSE(reply.ok) << reference;
        EXPECT_EQ(std::get<Json>(reply.body), "The channel reference " + std::string(reference) + " is not valid.");
    }
}

TEST_F(ChannelEventTest, EventsReachOnlyThePagesListeningToThem) {
    auto listen = [&](std::string window, std::string event, int id) {
        return call(std::string(shell::EVENT_LISTEN_COMMAND), Json{{"event", event}, {"handler", id}}, window);
    };
    ASSERT_TRUE(listen("window", "wynd://link", 1).ok);
    ASSERT_TRUE(listen("overlay", "wynd://other", 1).ok);
    (void)desktop->take_evaluations("window");
    (void)desktop->take_evaluations("overlay");

    handle().emit("wynd://link", Json{{"url", "wynd://open"}});
    handle().emit_to("overlay", "wynd://link", Json{{"url", "ignored: overlay does not listen"}});
    EXPECT_EQ(desktop->take_evaluations("window"),
              (std::vector<Json>{{{"event", "wynd://link"}, {"payload", {{"url", "wynd://open"}}}}}));
    EXPECT_TRUE(desktop->take_evaluations("overlay").empty());

    ASSERT_TRUE(call(std::string(shell::EVENT_UNLISTEN_COMMAND), Json{{"event", "wynd://link"}, {"eventId", 1}}).ok);
    handle().emit("wynd://link", Json{{"url", "later"}});
    EXPECT_TRUE(desktop->take_evaluations("window").empty());
}

TEST_F(ChannelEventTest, ScriptsAreEvaluatedInTheNamedWebView) {
    auto window = handle().get_webview_window("overlay");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->eval("window.dispatchEvent(new Event('wynd:return-to-app'));"));
    EXPECT_EQ(desktop->take_evaluations("overlay"),
              (std::vector<Json>{{{"script", "window.dispatchEvent(new Event('wynd:return-to-app'));"}}}));
    EXPECT_FALSE(handle().get_webview_window("missing"));
    // The shell's page interface is injected first into every web view.
    EXPECT_EQ(desktop->webview("overlay")->init_scripts.front(), shell::page_api_script());
}

}  // namespace
}  // namespace wynd
