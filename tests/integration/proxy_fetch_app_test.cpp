// The fetch commands on a real (headless) application with the stand-in:
// the caller-page check comes first, the answer reaches the page's channel
// through the shell, aborts are scoped to the calling web view, and the
// shell's channel reports what the page has not collected yet.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backends/headless/headless.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

const std::string OWN = "wynd-page://localhost/index.html";
const std::string REMOTE = "https://ui.example.com/app";

std::string encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

class FetchOnTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        auto built = shell::Builder().build(std::move(backend));
        ASSERT_TRUE(built) << built.error();
        app_.emplace(std::move(*built));
        app = std::make_unique<shell::AppHandle>(app_->handle());
        auto state = Desktop::create(std::nullopt);
        ASSERT_TRUE(state);
        auto shared = std::shared_ptr<Desktop>(std::move(*state));
        {
            auto link = shared->link.lock();
            ASSERT_TRUE(link);
            **link = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(), runtime.connection());
        }
        app->manage_shared<Desktop>(shared);
        ASSERT_TRUE(runtime_proxy::install(*app));
        ASSERT_TRUE(app->create_window({.label = "window", .url = OWN}));
        ASSERT_TRUE(app->create_window({.label = "main", .url = REMOTE}));
        app->turn_loop_for(50ms);  // the pages finish loading before they fetch
    }

    shell::InvokeRequest request(const std::string& label, const std::string& url, const std::string& path,
                                 std::uint64_t channel) {
        shell::InvokeRequest r;
        r.command = "runtime_fetch";
        r.payload = shell::Bytes{};
        r.window_label = r.webview_label = label;
        r.url = url;
        json description = {{"channel", shell::channel_reference(channel)},
                            {"headers", json::array({json::array({"Authorization", "Bearer " + runtime.token})})},
                            {"method", "GET"},
                            {"url", runtime.url + path}};
        r.headers[std::string(runtime_proxy::REQUEST_HEADER)] = encode(description.dump());
        return r;
    }

    // What the page collects from its channel `id` until an end or error
    // message (for at most 5 s), each message as the collect command
    // answered it. The page reads on a thread of its own while the loop
    // turns here.
    std::vector<shell::Body> read_channel(const std::string& label, std::uint64_t id) {
        std::vector<shell::Body> collected;
        std::atomic<bool> done{false};
        std::thread page([&] {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < deadline) {
                auto next = desktop->invoke(label, "", std::string(shell::CHANNEL_COLLECT_COMMAND),
                                            json{{"id", shell::channel_reference(id)}});
                if (!next || !next->ok) {
                    ADD_FAILURE() << (next ? std::get<json>(next->body).dump() : next.error());
                    break;
                }
                if (const auto* value = std::get_if<json>(&next->body)) {
                    if (value->is_null()) continue;  // nothing waits yet
                    const auto type = (*value)["message"].value("type", "");
                    collected.push_back(next->body);
                    if (type == "end" || type == "error") break;
                } else {
                    collected.push_back(next->body);
                }
            }
            done = true;
        });
        while (!done) app->turn_loop_for(10ms);
        page.join();
        return collected;
    }

    // One collect by the page, answered while the loop turns here.
    json read_channel_now(const std::string& label, std::uint64_t id) {
        std::optional<Result<shell::InvokeResponse>> reply;
        std::atomic<bool> done{false};
        std::thread page([&] {
            reply = desktop->invoke(label, "", std::string(shell::CHANNEL_COLLECT_COMMAND),
                                    json{{"id", shell::channel_reference(id)}});
            done = true;
        });
        while (!done) app->turn_loop_for(10ms);
        page.join();
        if (!*reply || !(*reply)->ok) return json("failed");
        const auto* value = std::get_if<json>(&(*reply)->body);
        return value ? *value : json("bytes");
    }

    static std::string type_of(const shell::Body& body) {
        const auto* value = std::get_if<json>(&body);
        return value ? (*value)["message"].value("type", "") : "";
    }

    ProxyRuntime runtime;
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> app_;
    std::unique_ptr<shell::AppHandle> app;
};

TEST_F(FetchOnTheApp, TheCallerPageCheckComesFirst) {
    auto remote = request("main", REMOTE, "/health", 1);
    remote.headers.clear();  // even without the request header
    EXPECT_EQ(runtime_proxy::runtime_fetch(*app, remote).error(), "Only the active experimental UI may use this bridge.");
    shell::InvokeRequest abort;
    abort.webview_label = abort.window_label = "main";
    abort.url = REMOTE;
    abort.payload = json{{"id", 1}};
    EXPECT_EQ(runtime_proxy::runtime_fetch_abort(*app, abort).error(),
              "Only the active experimental UI may use this bridge.");
}

TEST_F(FetchOnTheApp, TheAnswerReachesThePagesChannelInOrder) {
    auto id = runtime_proxy::runtime_fetch(*app, request("window", OWN, "/test/stream?chunks=2&size=3&delayMs=10", 7));
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(id->is_number_unsigned());
    auto collected = read_channel("window", 7);
    ASSERT_EQ(collected.size(), 4u);
    EXPECT_EQ(type_of(collected[0]), "head");
    EXPECT_EQ(std::get<shell::Bytes>(collected[1]), (shell::Bytes{97, 97, 97}));
    EXPECT_EQ(std::get<shell::Bytes>(collected[2]), (shell::Bytes{98, 98, 98}));
    EXPECT_EQ(std::get<json>(collected[3]), json({{"message", {{"type", "end"}}}}));
    EXPECT_EQ(read_channel_now("window", 7), json(nullptr)) << "nothing after the end";

    // The desktop was told of the head, the first message on the channel.
    auto told = desktop->webview("window")->channel_messages;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0]["channel"], 7);
    EXPECT_EQ(told[0]["message"]["type"], "head");
}

TEST_F(FetchOnTheApp, AnAbortFromAnotherWebViewChangesNothing) {
    auto id = runtime_proxy::runtime_fetch(*app, request("window", OWN, "/test/stream?chunks=5&size=1&delayMs=40", 3));
    ASSERT_TRUE(id);
    ASSERT_TRUE(app->create_window({.label = "overlay", .url = OWN}));
    app->turn_loop_for(50ms);
    shell::InvokeRequest abort;
    abort.webview_label = abort.window_label = "overlay";
    abort.url = OWN;
    abort.payload = json{{"id", *id}};
    auto answer = runtime_proxy::runtime_fetch_abort(*app, abort);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    auto collected = read_channel("window", 3);
    ASSERT_FALSE(collected.empty());
    EXPECT_EQ(type_of(collected.back()), "end");
    // The relay task leaves the table just after it sends "end".
    auto& proxy = app->state<runtime_proxy::Proxy>();
    auto table_empty = [&] { return (*proxy.fetches.lock())->empty(); };
    for (int i = 0; i < 500 && !table_empty(); ++i) app->turn_loop_for(10ms);
    ASSERT_TRUE(table_empty()) << "a finished fetch leaves the table";

    auto second = runtime_proxy::runtime_fetch(*app, request("window", OWN, "/test/hang", 4));
    ASSERT_TRUE(second);
    abort.webview_label = abort.window_label = "window";
    abort.payload = json{{"id", *second}};
    ASSERT_TRUE(runtime_proxy::runtime_fetch_abort(*app, abort));
    EXPECT_TRUE(table_empty()) << "an abort from the fetch's own web view removes it at once";
}

TEST_F(FetchOnTheApp, TheShellsChannelCountsUncollectedBytesAndWakesTheSender) {
    shell::InvokeRequest r = request("window", OWN, "/health", 9);
    auto channel = app->channel(r, json(shell::channel_reference(9)));
    ASSERT_TRUE(channel) << channel.error();
    ASSERT_TRUE(channel->send_bytes(shell::Bytes(1000, 1)));
    ASSERT_TRUE(channel->send(json{{"type", "end"}}));
    ASSERT_TRUE(channel->send_bytes(shell::Bytes(500, 2)));
    EXPECT_EQ(channel->queued_bytes(), 1500u) << "JSON messages do not count";

    std::atomic<int> woken{0};
    channel->when_queued_below(2000, [&] { ++woken; });
    EXPECT_EQ(woken, 1) << "already below: woken at once";
    channel->when_queued_below(600, [&] { ++woken; });
    EXPECT_EQ(woken, 1);

    // The page collects from another thread while the loop turns here.
    std::thread page([&] {
        auto collected = desktop->invoke("window", "", std::string(shell::CHANNEL_COLLECT_COMMAND), json{{"id", shell::channel_reference(9)}});
        if (!collected) ADD_FAILURE() << collected.error();
        else if (!collected->ok) ADD_FAILURE() << std::get<json>(collected->body).dump();
    });
    for (int i = 0; i < 500 && woken < 2; ++i) app->turn_loop_for(10ms);
    page.join();
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(channel->queued_bytes(), 500u);

    // A page that loads anew closes the channel and wakes a waiting sender.
    channel->when_queued_below(100, [&] { ++woken; });
    EXPECT_EQ(woken, 2);
    std::thread navigate([&] { (void)desktop->page_navigated("window", OWN); });
    for (int i = 0; i < 500 && woken < 3; ++i) app->turn_loop_for(10ms);
    navigate.join();
    EXPECT_EQ(woken, 3);
    EXPECT_FALSE(channel->send_bytes(shell::Bytes(1, 1)));
}

}  // namespace
}  // namespace wynd::testing
