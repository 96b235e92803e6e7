// The page fetch proxy against the real stand-in over loopback: refusals in
// their order, the null answers, body limits at the byte, the messages on
// the channel, odd answers, transport failures, aborts and back-pressure.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/uri_component.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using runtime_proxy::accept_fetch;
using runtime_proxy::FetchSink;
using runtime_proxy::HttpClient;
using runtime_proxy::Proxy;

// The request header the page shim writes.
std::string header_for(const std::string& method, const std::string& url, json headers = json::array(),
                       const std::string& channel = "__WYND_CHANNEL__:1") {
    json description = {{"channel", channel}, {"headers", headers}, {"method", method}, {"url", url}};
    return testing::encode_uri_component(description.dump());
}

class FetchProxy : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = HttpClient::create();
        ASSERT_TRUE(client);
        proxy = std::make_shared<Proxy>(std::move(*client));
    }

    // A page's fetch from `label`; the channel is a new recording sink.
    Result<json> fetch(const std::optional<std::string>& header, shell::Body payload = shell::Bytes{},
                       std::shared_ptr<RecordingSink> sink = nullptr, const std::string& label = "window",
                       std::optional<Result<RuntimeConnection>> connection = std::nullopt) {
        last_sink = sink ? sink : std::make_shared<RecordingSink>();
        auto conn = connection ? *connection : Result<RuntimeConnection>(runtime.connection());
        return accept_fetch(*proxy, label, header, conn, payload,
                            [this](const std::string& reference) -> Result<std::shared_ptr<FetchSink>> {
                                if (reference != "__WYND_CHANNEL__:1")
                                    return base::fail("The channel reference " + reference + " is not valid.");
                                return std::shared_ptr<FetchSink>(last_sink);
                            });
    }

    std::string at(const std::string& path) const { return runtime.url + path; }
    // The page sends the runtime's token itself.
    json auth(json more = json::array()) const {
        more.push_back(json::array({"Authorization", "Bearer " + runtime.token}));
        return more;
    }

    std::size_t fetches_in_flight() {
        auto table = proxy->fetches.lock();
        return table ? (*table)->size() : 0;
    }

    ProxyRuntime runtime;
    std::shared_ptr<Proxy> proxy;
    std::shared_ptr<RecordingSink> last_sink;
};

struct RefusalCase {
    std::string name;
    std::optional<std::string> header;  // "RUNTIME" in it stands for the runtime's address
    shell::Body payload;
    std::string error;  // "" means: some error text, not checked word for word
};

TEST_F(FetchProxy, RefusalsComeInTheirOrderAndSendNothing) {
    const std::string url = at("/test/echo");
    const std::string upload = at("/v1/conversations/c1/attachments/data");
    std::vector<RefusalCase> cases = {
        {"missing header", std::nullopt, shell::Bytes{}, "The page did not say which runtime request to make."},
        {"header not visible ASCII", std::string("{\xC3\xA9}"), shell::Bytes{},
         "The page did not say which runtime request to make."},
        {"header not UTF-8", std::string("%FF"), shell::Bytes{}, ""},
        {"header not a record", testing::encode_uri_component("{\"channel\":\"x\"}"), shell::Bytes{}, ""},
        // Method before headers, headers before the body, body before the channel.
        {"method", header_for("PUT", url, json::array({json::array({"X-Bad", "1"})})),
         shell::Bytes(5 << 20, 0), "The runtime does not take PUT requests from a page."},
        {"lower-case get", header_for("get", url), shell::Bytes{}, "The runtime does not take get requests from a page."},
        {"header name", header_for("POST", url, json::array({json::array({"Accept", "*/*"}), json::array({"X-Request-Id", "1"})})),
         shell::Bytes(5 << 20, 0), "The runtime does not take a x-request-id header from a page."},
        {"body over 4 MiB", header_for("POST", url, json::array(), "bad"), shell::Bytes((4 << 20) + 1, 0),
         "The request body is too large for the runtime."},
        {"body over 64 MiB", header_for("POST", upload, json::array(), "bad"), shell::Bytes((64 << 20) + 1, 0),
         "The request body is too large for the runtime."},
        {"body an object", header_for("POST", url, json::array(), "bad"), json::object(),
         "The page sent a request body the host cannot read."},
        {"body array with 256", header_for("POST", url, json::array(), "bad"), json::array({1, 256}), ""},
        {"channel", header_for("GET", url, json::array(), "bad"), shell::Bytes{},
         "The channel reference bad is not valid."},
    };
    for (const auto& c : cases) {
        auto answer = fetch(c.header, c.payload);
        ASSERT_FALSE(answer) << c.name << " was accepted";
        if (!c.error.empty()) {
            EXPECT_EQ(answer.error(), c.error) << c.name;
        }
        EXPECT_TRUE(last_sink->messages().empty()) << c.name;
    }
    EXPECT_EQ(fetches_in_flight(), 0u);
}

TEST_F(FetchProxy, RequestsThatAreNotTheRuntimesAnswerNull) {
    const std::string port = runtime.url.substr(runtime.url.rfind(':') + 1);
    const std::string other_port = std::to_string(std::stoi(port) == 65535 ? 1 : std::stoi(port) + 1);
    for (const std::string& url :
         {"http://localhost:" + port + "/v1/x", "http://user@127.0.0.1:" + port + "/v1/x",
          "http://127.0.0.1:" + other_port + "/v1/x", "https://127.0.0.1:" + port + "/v1/x"}) {
        // Even a method the proxy refuses: the target rule comes first.
        auto answer = fetch(header_for("PUT", url));
        ASSERT_TRUE(answer) << url << ": " << answer.error();
        EXPECT_TRUE(answer->is_null()) << url;
    }
    auto no_runtime = fetch(header_for("GET", at("/health")), shell::Bytes{}, nullptr, "window",
                            Result<RuntimeConnection>(base::fail("Runtime unavailable")));
    ASSERT_TRUE(no_runtime);
    EXPECT_TRUE(no_runtime->is_null());
    // The header check still comes before the connection.
    EXPECT_FALSE(fetch(std::nullopt, shell::Bytes{}, nullptr, "window",
                       Result<RuntimeConnection>(base::fail("Runtime unavailable"))));
    EXPECT_EQ(fetches_in_flight(), 0u);
}

TEST_F(FetchProxy, StreamsHeadChunksThenEndInOrder) {
    auto id = fetch(header_for("GET", at("/test/stream?chunks=3&size=5&delayMs=30"), auth()));
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(id->is_number_unsigned());
    ASSERT_TRUE(last_sink->wait_finished());
    auto messages = last_sink->messages();
    ASSERT_EQ(messages.size(), 5u);
    auto head = std::get<json>(messages[0]);
    EXPECT_EQ(head["type"], "head");
    EXPECT_EQ(head["status"], 200);
    EXPECT_EQ(head["statusText"], "OK");
    EXPECT_TRUE(head["headers"].is_array());
    EXPECT_EQ(std::get<std::string>(messages[1]), "aaaaa");
    EXPECT_EQ(std::get<std::string>(messages[2]), "bbbbb");
    EXPECT_EQ(std::get<std::string>(messages[3]), "ccccc");
    EXPECT_EQ(std::get<json>(messages[4]), json({{"type", "end"}}));
    for (int i = 0; i < 100 && fetches_in_flight() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fetches_in_flight(), 0u) << "a finished relay removes its entry";
}

TEST_F(FetchProxy, BodyLimitsHoldAtTheByteAndAGetSendsNoBody) {
    auto small = fetch(header_for("POST", at("/test/echo"), auth()), shell::Bytes(4 << 20, 'x'));
    ASSERT_TRUE(small) << small.error();
    ASSERT_TRUE(last_sink->wait_finished());
    EXPECT_EQ(json::parse(last_sink->body())["bodyLength"], 4 << 20);

    auto upload = fetch(header_for("POST", at("/v1/conversations/c1/attachments/data"), auth()), shell::Bytes(64 << 20, 'x'));
    ASSERT_TRUE(upload) << upload.error();
    ASSERT_TRUE(last_sink->wait_finished(30));
    EXPECT_EQ(last_sink->json_messages().front()["status"], 400) << "the stand-in refuses a body that is not a form";

    auto get = fetch(header_for("GET", at("/test/echo"), auth()), shell::Bytes(100, 'x'));
    ASSERT_TRUE(get);
    ASSERT_TRUE(last_sink->wait_finished());
    EXPECT_EQ(json::parse(last_sink->body())["bodyLength"], 0);

    auto array_body = fetch(header_for("POST", at("/test/echo"), auth()), json::array({104, 105}));
    ASSERT_TRUE(array_body);
    ASSERT_TRUE(last_sink->wait_finished());
    EXPECT_EQ(json::parse(last_sink->body())["bodyLength"], 2);
}

TEST_F(FetchProxy, ForwardsTheAllowedHeadersLowerCasedAndAddsNoToken) {
    auto id = fetch(header_for("GET", at("/test/sse?count=2"),
                               auth(json::array({json::array({"Last-Event-ID", "41"}), json::array({"ACCEPT", "text/event-stream"})}))));
    ASSERT_TRUE(id);
    ASSERT_TRUE(last_sink->wait_finished());
    EXPECT_EQ(last_sink->body(), "id: 42\ndata: event 42\n\nid: 43\ndata: event 43\n\n");
    // No authorization of the desktop's own: the stand-in refuses the echo.
    auto echo = fetch(header_for("GET", at("/test/echo"), json::array({json::array({"Accept", "a/b"})})));
    ASSERT_TRUE(echo);
    ASSERT_TRUE(last_sink->wait_finished());
    EXPECT_EQ(last_sink->json_messages().front()["status"], 401);

    auto authorised = fetch(header_for("GET", at("/test/echo"),
                                       json::array({json::array({"Accept", "a/b"}),
                                                    json::array({"Authorization", "Bearer " + runtime.token})})));
    ASSERT_TRUE(authorised);
    ASSERT_TRUE(last_sink->wait_finished());
    auto echoed = json::parse(last_sink->body());
    std::vector<std::string> names;
    for (const auto& pair : echoed["headers"]) names.push_back(pair[0]);
    EXPECT_NE(std::find(names.begin(), names.end(), "accept"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "authorization"), names.end());
}

TEST_F(FetchProxy, OddStatusesAndHeadersPassAsTheRuntimeSentThem) {
    struct Case {
        std::string path;
        int status;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{"/test/answer?status=204", 204, "No Content"},
                                           {"/test/answer?status=599&body=x", 599, ""},
                                           {"/test/redirect", 302, "Found"},
                                           {"/test/early-hints", 200, "OK"}}) {
        auto id = fetch(header_for("GET", at(c.path), json::array({json::array({"authorization", "Bearer " + runtime.token})})));
        ASSERT_TRUE(id);
        ASSERT_TRUE(last_sink->wait_finished()) << c.path;
        auto head = last_sink->json_messages().front();
        EXPECT_EQ(head["status"], c.status) << c.path;
        EXPECT_EQ(head["statusText"], c.text) << c.path;
        EXPECT_EQ(last_sink->json_messages().back()["type"], "end") << c.path;
        if (c.status == 302) {
            EXPECT_NE(head["headers"].dump().find(R"(["location","/health"])"), std::string::npos) << head.dump();
        }
    }

    auto id = fetch(header_for("GET", at("/test/headers"), json::array({json::array({"authorization", "Bearer " + runtime.token})})));
    ASSERT_TRUE(id);
    ASSERT_TRUE(last_sink->wait_finished());
    auto headers = last_sink->json_messages().front()["headers"];
    int cookies = 0;
    for (const auto& pair : headers) {
        std::string name = pair[0];
        EXPECT_NE(name, "transfer-encoding");
        EXPECT_NE(name, "connection");
        EXPECT_NE(name, "keep-alive");
        if (name == "set-cookie") ++cookies;
        if (name == "x-odd") {
            EXPECT_EQ(pair[1], "caf\xEF\xBF\xBD");
        }
    }
    EXPECT_EQ(cookies, 2);
    EXPECT_NE(headers.dump().find(R"(["upgrade","websocket"])"), std::string::npos);
    EXPECT_EQ(last_sink->body(), "one,two");
}

TEST_F(FetchProxy, TransportFailuresBecomeOneErrorMessage) {
    int port = closed_port();
    RuntimeConnection gone{"http://127.0.0.1:" + std::to_string(port), "t"};
    auto id = fetch(header_for("GET", gone.url + "/v1/x"), shell::Bytes{}, nullptr, "window", Result<RuntimeConnection>(gone));
    ASSERT_TRUE(id);
    ASSERT_TRUE(last_sink->wait_finished());
    auto messages = last_sink->json_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], json({{"type", "error"}, {"message", "Wynd's runtime did not answer."}}));

    auto cut = fetch(header_for("GET", at("/test/cut?bytes=1000"), json::array({json::array({"authorization", "Bearer " + runtime.token})})));
    ASSERT_TRUE(cut);
    ASSERT_TRUE(last_sink->wait_finished());
    auto cut_messages = last_sink->json_messages();
    EXPECT_EQ(cut_messages.front()["type"], "head");
    EXPECT_EQ(last_sink->body(), std::string(1000, 'x'));
    EXPECT_TRUE(cut_messages.back()["message"].get<std::string>().starts_with("Runtime request failed: "))
        << cut_messages.back().dump();

    // A header value the client cannot send passes the checks, then fails.
    auto line_break = fetch(header_for("GET", at("/test/echo"), json::array({json::array({"accept", "a\r\nx-evil: 1"})})));
    ASSERT_TRUE(line_break);
    ASSERT_TRUE(last_sink->wait_finished());
    ASSERT_EQ(last_sink->json_messages().size(), 1u);
    EXPECT_TRUE(last_sink->json_messages()[0]["message"].get<std::string>().starts_with("Runtime request failed: "));
}

TEST_F(FetchProxy, AnAbortTouchesOnlyItsOwnWebView) {
    const json auth = json::array({json::array({"authorization", "Bearer " + runtime.token})});
    auto a_sink = std::make_shared<RecordingSink>();
    auto b_sink = std::make_shared<RecordingSink>();
    auto a = fetch(header_for("GET", at("/test/hang"), auth), shell::Bytes{}, a_sink, "window");
    auto b = fetch(header_for("GET", at("/test/stream?chunks=20&size=1&delayMs=20"), auth), shell::Bytes{}, b_sink, "overlay");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(fetches_in_flight(), 2u);

    // Another web view's id, and an id never given out: nothing happens.
    EXPECT_TRUE(runtime_proxy::abort_fetch(*proxy, "overlay", a->get<std::uint64_t>()));
    EXPECT_TRUE(runtime_proxy::abort_fetch(*proxy, "window", 999999));
    EXPECT_EQ(fetches_in_flight(), 2u);

    proxy->abort_matching(std::string("window"));
    EXPECT_EQ(fetches_in_flight(), 1u);
    ASSERT_TRUE(b_sink->wait_finished());
    EXPECT_EQ(b_sink->json_messages().back()["type"], "end") << "the other web view's fetch goes on";
    EXPECT_EQ(b_sink->body().size(), 20u);
    EXPECT_TRUE(a_sink->json_messages().empty()) << "an aborted fetch sends nothing more";

    auto c = fetch(header_for("GET", at("/test/hang"), auth), shell::Bytes{}, nullptr, "main");
    ASSERT_TRUE(c);
    proxy->abort_matching(std::nullopt);
    EXPECT_EQ(fetches_in_flight(), 0u);
    for (int i = 0; i < 200 && proxy->client->running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(proxy->client->running(), 0u) << "aborted transfers stop";
}

TEST_F(FetchProxy, ASlowPageStopsTheRuntimeReadAt8MiBAndResumes) {
    const json auth = json::array({json::array({"authorization", "Bearer " + runtime.token})});
    auto sink = std::make_shared<RecordingSink>(/*hold=*/true);
    const std::uint64_t total = 64ull << 20;
    auto id = fetch(header_for("GET", at("/test/large?bytes=" + std::to_string(total)), auth), shell::Bytes{}, sink);
    ASSERT_TRUE(id);
    ASSERT_TRUE(sink->wait_bytes(runtime_proxy::CHANNEL_WINDOW));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto held = sink->body().size();
    EXPECT_LT(held, runtime_proxy::CHANNEL_WINDOW + (1 << 20)) << "the proxy stopped reading";
    while (!sink->wait_finished(0)) {
        sink->take_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(sink->json_messages().back()["type"], "end");
    EXPECT_EQ(sink->body().size(), total);
    EXPECT_LT(sink->max_pending(), runtime_proxy::CHANNEL_WINDOW + (1 << 20));
}

TEST_F(FetchProxy, AnAbortEndsAPausedRequestAtOnce) {
    const json auth = json::array({json::array({"authorization", "Bearer " + runtime.token})});
    auto sink = std::make_shared<RecordingSink>(/*hold=*/true);
    auto id = fetch(header_for("GET", at("/test/large?bytes=" + std::to_string(64 << 20)), auth), shell::Bytes{}, sink);
    ASSERT_TRUE(id);
    ASSERT_TRUE(sink->wait_bytes(runtime_proxy::CHANNEL_WINDOW));
    ASSERT_TRUE(runtime_proxy::abort_fetch(*proxy, "window", id->get<std::uint64_t>()));
    for (int i = 0; i < 200 && proxy->client->running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(proxy->client->running(), 0u);
    EXPECT_EQ(fetches_in_flight(), 0u);
}

TEST_F(FetchProxy, AChannelThatClosedEndsTheRelay) {
    const json auth = json::array({json::array({"authorization", "Bearer " + runtime.token})});
    auto sink = std::make_shared<RecordingSink>();
    auto id = fetch(header_for("GET", at("/test/stream?chunks=50&size=1&delayMs=10"), auth), shell::Bytes{}, sink);
    ASSERT_TRUE(id);
    ASSERT_TRUE(sink->wait_bytes(1));
    sink->close();
    for (int i = 0; i < 200 && fetches_in_flight() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fetches_in_flight(), 0u);
}

TEST_F(FetchProxy, IdsAreUniqueAcrossConcurrentFetches) {
    const json auth = json::array({json::array({"authorization", "Bearer " + runtime.token})});
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::uint64_t> ids;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto sink = std::make_shared<RecordingSink>();
                auto id = accept_fetch(*proxy, "window", header_for("GET", at("/health"), auth), runtime.connection(),
                                       shell::Bytes{}, [&](const std::string&) -> Result<std::shared_ptr<FetchSink>> {
                                           return std::shared_ptr<FetchSink>(sink);
                                       });
                if (!id) continue;
                std::lock_guard lock(mutex);
                ids.insert(id->get<std::uint64_t>());
                (void)proxy->take_id();  // a file request taking an id meanwhile
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ids.size(), 80u);
}

}  // namespace
}  // namespace wynd::testing
