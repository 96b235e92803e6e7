// The fetch proxy's checks on a page request, each on its own: the request
// header, the target rule, methods, request headers, body limits and body
// forms, reason phrases and the answer header rule.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime_proxy/fetch.hpp"

namespace wynd::runtime_proxy {
namespace {

const std::string RUNTIME = "http://127.0.0.1:4100";

TEST(FetchRules, RequestHeaderMustBeVisibleAsciiPercentEncodedJson) {
    const std::string refusal = "The page did not say which runtime request to make.";
    EXPECT_EQ(proxy_request(std::nullopt).error(), refusal);
    EXPECT_EQ(proxy_request(std::string("{\"a\":\"\xC3\xA9\"}")).error(), refusal);
    EXPECT_EQ(proxy_request(std::string("%7B\n")).error(), refusal);
    EXPECT_FALSE(proxy_request(std::string("%FF%FE")).error().empty()) << "not UTF-8 after decoding";
    EXPECT_FALSE(proxy_request(std::string("%7B%7D")).has_value()) << "keys missing";
    EXPECT_FALSE(proxy_request(std::string("%7B%7Dx")).has_value()) << "text after the object";

    auto read = proxy_request(std::string(
        "%7B%22channel%22%3A%22__WYND_CHANNEL__%3A4%22%2C%22method%22%3A%22GET%22%2C%22headers%22%3A%5B%5B%22Accept%22"
        "%2C%22*%2F*%22%5D%5D%2C%22url%22%3A%22http%3A%2F%2F127.0.0.1%3A4100%2Fv1%2Fx%3Fq%3D%C3%A9%22%2C%22extra%22%3A1%7D"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->channel, "__WYND_CHANNEL__:4");
    EXPECT_EQ(read->method, "GET");
    ASSERT_EQ(read->headers.size(), 1u);
    EXPECT_EQ(read->headers[0].first, "Accept");
    EXPECT_EQ(read->url, "http://127.0.0.1:4100/v1/x?q=\xC3\xA9");
}

TEST(FetchRules, OnlyTheRuntimesOriginWithoutCredentialsIsATarget) {
    EXPECT_EQ(runtime_target(RUNTIME, RUNTIME + "/v1/x?a=1#frag"), RUNTIME + "/v1/x?a=1");
    EXPECT_TRUE(runtime_target("http://127.0.0.1:80", "http://127.0.0.1/v1"));
    EXPECT_FALSE(runtime_target(RUNTIME, "http://localhost:4100/v1/x")) << "other host";
    EXPECT_FALSE(runtime_target(RUNTIME, "http://127.0.0.1:4101/v1/x")) << "other port";
    EXPECT_FALSE(runtime_target(RUNTIME, "https://127.0.0.1:4100/v1/x")) << "other scheme";
    EXPECT_FALSE(runtime_target(RUNTIME, "http://user@127.0.0.1:4100/v1/x"));
    EXPECT_FALSE(runtime_target(RUNTIME, "http://:pw@127.0.0.1:4100/v1/x"));
    EXPECT_FALSE(runtime_target("https://127.0.0.1:4100", "https://127.0.0.1:4100/v1")) << "runtime not http";
    EXPECT_FALSE(runtime_target(RUNTIME, "/v1/relative"));
    EXPECT_FALSE(runtime_target(RUNTIME, RUNTIME + "~3v1/x")) << "a path that does not start with a slash";
}

TEST(FetchRules, MethodsAreGetAndPostExactly) {
    EXPECT_TRUE(allowed_method("GET"));
    EXPECT_TRUE(allowed_method("POST"));
    for (std::string method : {"HEAD", "PUT", "DELETE", "get"}) {
        EXPECT_EQ(allowed_method(method).error(), "The runtime does not take " + method + " requests from a page.");
    }
}

TEST(FetchRules, FiveHeadersPassUnderLowerCaseNamesAndAnyOtherRefusesTheRequest) {
    auto ok = forward_headers({{"Accept", "a"}, {"CONTENT-TYPE", "b"}, {"Last-Event-ID", "7"}});
    ASSERT_TRUE(ok);
    HeaderList expected = {{"accept", "a"}, {"content-type", "b"}, {"last-event-id", "7"}};
    EXPECT_EQ(*ok, expected);
    EXPECT_EQ(forward_headers({{"accept", "a"}, {"X-Request-Id", "1"}, {"Cookie", "c"}}).error(),
              "The runtime does not take a x-request-id header from a page.");
}

TEST(FetchRules, BodyLimitIs64MiBOnlyForAPostToTheUploadRoute) {
    EXPECT_EQ(body_limit("POST", RUNTIME + "/v1/conversations/c1/attachments/data?x=1"), UPLOAD_BODY_LIMIT);
    EXPECT_EQ(body_limit("POST", RUNTIME + "/v1/conversations/c1/attachments/data/"), SMALL_BODY_LIMIT);
    EXPECT_EQ(body_limit("POST", RUNTIME + "/v1/conversations//attachments/data"), SMALL_BODY_LIMIT);
    EXPECT_EQ(body_limit("GET", RUNTIME + "/v1/conversations/c1/attachments/data"), SMALL_BODY_LIMIT);
    EXPECT_EQ(body_limit("POST", RUNTIME + "/v1/projects"), SMALL_BODY_LIMIT);
    EXPECT_EQ(body_limit("POST", RUNTIME), SMALL_BODY_LIMIT);
}

TEST(FetchRules, BodyFormsAndLimitsAtTheByte) {
    const std::string too_large = "The request body is too large for the runtime.";
    EXPECT_TRUE(request_body(shell::Bytes(SMALL_BODY_LIMIT, 1), SMALL_BODY_LIMIT));
    EXPECT_EQ(request_body(shell::Bytes(SMALL_BODY_LIMIT + 1, 1), SMALL_BODY_LIMIT).error(), too_large);
    EXPECT_TRUE(request_body(shell::Bytes(UPLOAD_BODY_LIMIT, 1), UPLOAD_BODY_LIMIT));
    EXPECT_EQ(request_body(shell::Bytes(UPLOAD_BODY_LIMIT + 1, 1), UPLOAD_BODY_LIMIT).error(), too_large);

    auto bytes = request_body(shell::Json::array({0, 255, 65}), SMALL_BODY_LIMIT);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("\x00\xff" "A", 3));
    EXPECT_FALSE(request_body(shell::Json::array({256}), SMALL_BODY_LIMIT).error().empty());
    EXPECT_FALSE(request_body(shell::Json::array({-1}), SMALL_BODY_LIMIT).error().empty());
    EXPECT_FALSE(request_body(shell::Json::array({1.5}), SMALL_BODY_LIMIT).error().empty());
    EXPECT_EQ(request_body(shell::Json::object(), SMALL_BODY_LIMIT).error(),
              "The page sent a request body the host cannot read.");
    EXPECT_EQ(request_body(shell::Json(nullptr), SMALL_BODY_LIMIT).error(),
              "The page sent a request body the host cannot read.");

    // The JSON-array form stays capped at 4 MiB on the upload route too.
    shell::Json big = shell::Json::array_t(SMALL_BODY_LIMIT + 1, shell::Json(1));
    EXPECT_EQ(request_body(big, UPLOAD_BODY_LIMIT).error(), too_large);
    big.erase(big.size() - 1);
    EXPECT_TRUE(request_body(big, UPLOAD_BODY_LIMIT));
}

TEST(FetchRules, ReasonPhrasesComeFromTheRegisteredTable) {
    EXPECT_EQ(reason_phrase(204), "No Content");
    EXPECT_EQ(reason_phrase(302), "Found");
    EXPECT_EQ(reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(reason_phrase(599), "");
    EXPECT_EQ(reason_phrase(0), "");
}

TEST(FetchRules, AnswerHeadersDropExactlyThreeNamesAndKeepRepeats) {
    HeaderList in = {{"transfer-encoding", "chunked"}, {"set-cookie", "a=1"}, {"connection", "keep-alive"},
                     {"set-cookie", "b=2"},            {"keep-alive", "timeout=5"}, {"upgrade", "websocket"},
                     {"content-length", "3"}};
    HeaderList out = {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"upgrade", "websocket"}, {"content-length", "3"}};
    EXPECT_EQ(response_headers(in), out);
}

}  // namespace
}  // namespace wynd::runtime_proxy
