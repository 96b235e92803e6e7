// The desktop's own POSTs to the stand-in: the header pair, the answers
// read as JSON, the error texts, the time-outs and the five routes.
#include <gtest/gtest.h>

#include <chrono>

#include "integration/support/proxy_runtime.hpp"
#include "runtime/runtime_proxy/host_post.hpp"
#include "runtime/runtime_proxy/proxy.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using runtime_proxy::host_post;
using runtime_proxy::host_post_response;
using runtime_proxy::HttpClient;
using runtime_proxy::Proxy;

class HostPost : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = HttpClient::create();
        ASSERT_TRUE(client);
        proxy = std::make_shared<Proxy>(std::move(*client));
    }

    Result<json> post(const std::string& path, std::string body = "", std::string type = "application/json",
                      runtime_proxy::Timeout timeout = 5000ms) {
        return host_post(*proxy, runtime.connection(), path, std::move(body), std::move(type), timeout);
    }

    std::string answer(int status, const std::string& body, const std::string& type = "application/json") {
        return "/test/answer?status=" + std::to_string(status) + "&type=" + type + "&body=" + body;
    }

    ProxyRuntime runtime;
    std::shared_ptr<Proxy> proxy;
};

TEST_F(HostPost, NoRuntimeGivesRuntimeUnavailableBeforeAnyTraffic) {
    Result<RuntimeConnection> none = base::fail("Runtime unavailable");
    EXPECT_EQ(host_post(*proxy, none, "/v1/desktop/update-idle", "", "application/json", 5000ms).error(),
              "Runtime unavailable");
    RuntimeConnection unparsable{"not a url", "t"};
    EXPECT_EQ(host_post(*proxy, unparsable, "/v1/desktop/update-idle", "", "application/json", 5000ms).error(),
              "Runtime unavailable");
    EXPECT_TRUE(runtime.json("GET", "/test/posts").empty());
}

TEST_F(HostPost, SendsAuthorizationThenContentTypeAndTheBodyUnchanged) {
    auto echoed = post("/test/echo", "{\"a\":1}", "application/json");
    ASSERT_TRUE(echoed) << echoed.error();
    std::vector<std::string> names;
    for (const auto& pair : (*echoed)["headers"]) {
        std::string name = pair[0];
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "authorization" || name == "content-type") names.push_back(name);
        if (name == "authorization") {
            EXPECT_EQ(pair[1], "Bearer " + runtime.token);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"authorization", "content-type"}));
    EXPECT_EQ((*echoed)["method"], "POST");
    EXPECT_EQ((*echoed)["bodyLength"], 7);
}

TEST_F(HostPost, ReadsAnswersAndTurnsFailuresIntoOneSentence) {
    struct Case {
        std::string path;
        std::optional<json> value;
        std::string error;
    };
    std::vector<Case> cases = {
        {"/v1/desktop/update-idle", json{{"idle", true}}, ""},
        {answer(204, ""), json(nullptr), ""},
        {answer(200, "not%20json", "text/plain"), json(nullptr), ""},
        {answer(409, "%7B%22error%22%3A%7B%22message%22%3A%22Busy%20right%20now.%22%7D%7D"), std::nullopt,
         "Busy right now."},
        {answer(409, ""), std::nullopt, "Runtime request failed (409)."},
        {answer(500, "%3Chtml%3Eoops%3C%2Fhtml%3E", "text/html"), std::nullopt, "Runtime request failed (500)."},
        {answer(500, "%7B%22error%22%3A%7B%22message%22%3A7%7D%7D"), std::nullopt, "Runtime request failed (500)."},
        {"/test/redirect-post", std::nullopt, "No route for POST /test/redirect-post."},
        {answer(302, "") + "&location=/health", std::nullopt, "Runtime request failed (302)."},
    };
    for (const auto& c : cases) {
        auto result = post(c.path);
        if (c.value) {
            ASSERT_TRUE(result) << c.path << ": " << result.error();
            EXPECT_EQ(*result, *c.value) << c.path;
        } else {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error(), c.error) << c.path;
        }
    }
}

TEST_F(HostPost, AClosedPortDidNotAnswer) {
    RuntimeConnection gone{"http://127.0.0.1:" + std::to_string(closed_port()), "t"};
    EXPECT_EQ(host_post(*proxy, gone, "/v1/desktop/update-idle", "", "application/json", 5000ms).error(),
              "Wynd's runtime did not answer.");
}

TEST_F(HostPost, TheTimeOutCoversTheHeadAndTheBody) {
    auto slow_head = post(answer(200, "%7B%7D") + "&delayMs=3000", "", "application/json", 200ms);
    ASSERT_FALSE(slow_head);
    EXPECT_TRUE(slow_head.error().starts_with("Runtime request failed: ")) << slow_head.error();

    auto slow_body = post("/test/stream?chunks=20&size=1&delayMs=50", "", "application/json", 300ms);
    ASSERT_FALSE(slow_body);
    EXPECT_TRUE(slow_body.error().starts_with("Runtime request failed: ")) << slow_body.error();

    // Without a time-out the same answer is simply waited for.
    auto patient = post(answer(200, "%7B%22late%22%3Atrue%7D") + "&delayMs=500", "", "application/json", std::nullopt);
    ASSERT_TRUE(patient) << patient.error();
    EXPECT_EQ(*patient, json({{"late", true}}));
}

TEST_F(HostPost, TheResponseFormHandsBackAnyStatusAsAnAnswer) {
    auto bad = host_post_response(*proxy, runtime.connection(), "/v1/desktop/update-failure", "not json",
                                  "application/json", 15000ms);
    ASSERT_TRUE(bad) << bad.error();
    EXPECT_EQ(bad->status(), 400);
    auto unprocessable = host_post_response(*proxy, runtime.connection(), "/v1/desktop/update-failure", "[1]",
                                            "application/json", 15000ms);
    ASSERT_TRUE(unprocessable);
    EXPECT_EQ(unprocessable->status(), 422);
    auto ok = host_post_response(*proxy, runtime.connection(), "/v1/desktop/update-failure", "{\"v\":1}",
                                 "application/json", 15000ms);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status(), 200);
    auto body = ok->body();
    ASSERT_TRUE(body);
    EXPECT_EQ(json::parse(*body), json({{"received", true}}));
}

TEST_F(HostPost, ReleaseGrantsAndAttachmentUploads) {
    auto grants = post("/v1/marlo/release-grants", "", "application/json", 15000ms);
    ASSERT_TRUE(grants);
    EXPECT_TRUE(grants->is_object());

    const std::string boundary = "wyndboundary42";
    std::string form = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                       "Content-Type: text/plain\r\n\r\nhello\r\n--" +
                       boundary + "--\r\n";
    auto uploaded = post("/v1/conversations/c1/attachments/data", form, "multipart/form-data; boundary=" + boundary,
                         std::nullopt);
    ASSERT_TRUE(uploaded) << uploaded.error();
    ASSERT_EQ((*uploaded)["files"].size(), 1u);
    EXPECT_EQ((*uploaded)["files"][0]["size"], 5);

    auto attached = post("/v1/conversations/c1/attachments", "{\"paths\":[\"/nonexistent/a.txt\"]}",
                         "application/json", std::nullopt);
    ASSERT_TRUE(attached) << attached.error();
    EXPECT_EQ((*attached)["conversation"], "c1");
    EXPECT_EQ((*attached)["errors"].size(), 1u);

    auto posts = runtime.json("GET", "/test/posts");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[1]["contentType"], "multipart/form-data; boundary=" + boundary);
}

}  // namespace
}  // namespace wynd::testing
