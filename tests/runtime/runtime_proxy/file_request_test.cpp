// The `wynd-file` request grammar, the runtime routes it maps to, the
// refusal log line and the error answer.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime_proxy/file_request.hpp"

namespace wynd::runtime_proxy {
namespace {

const std::string BOARD = "0123abcd-89ef-4567-89ab-cdef01234567";

// The route a URI maps to, written as the runtime would see it after the
// base address, or "refused".
std::string route_of(const std::string& uri) {
    auto target = file_query(uri);
    if (!target) return "refused";
    auto url = file_route_url("http://127.0.0.1:4000", *target);
    if (!url) return "no url";
    return url->substr(std::string("http://127.0.0.1:4000").size());
}

struct GrammarCase {
    std::string uri;
    std::string route;  // "refused" when the URL is refused
};

class FileGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(FileGrammar, MapsToItsRouteOrIsRefused) {
    EXPECT_EQ(route_of(GetParam().uri), GetParam().route) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileGrammar,
    ::testing::Values(
        // The two accepted forms, every kind and scope it allows.
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a.png&size=512",
                    "/v1/conversations/c1/files?path=a.png&size=512"},
        GrammarCase{"https://wynd-file.localhost?board=" + BOARD + "&path=x.mp4",
                    "/v1/board-links/" + BOARD + "/files?path=x.mp4"},
        GrammarCase{"http://wynd-file.localhost/?project=p_1&path=img/a.png&size=64&preview=1",
                    "/v1/projects/p_1/files?path=img%2Fa.png&size=64&need=still"},
        GrammarCase{"wynd-file://localhost?conversation=c1&path=v.mp4&need=stream",
                    "/v1/conversations/c1/files?path=v.mp4&need=stream"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=v.mp4&copy=0123456789abcdef",
                    "/v1/conversations/c1/files/playback?path=v.mp4&copy=0123456789abcdef"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=v.mp4&kind=poster&v=7&size=%2B7",
                    "/v1/conversations/c1/files/poster/still?path=v.mp4&v=7&size=7"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=v.mp4&kind=poster",
                    "/v1/conversations/c1/files/poster/still?path=v.mp4"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a.png&size=65536&need=still",
                    "/v1/conversations/c1/files?path=a.png&size=65536&need=still"},
        // Decoding and encoding: '+' is a space, each value encoded once.
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=my+file%20%25.mp4&v=abc",
                    "/v1/conversations/c1/files?path=my+file+%25.mp4"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a.mp4&retry=1&retry=2",
                    "/v1/conversations/c1/files?path=a.mp4"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a#frag", "/v1/conversations/c1/files?path=a"},
        GrammarCase{"https://wynd-file.localhost:443/?conversation=c1&path=a", "/v1/conversations/c1/files?path=a"},
        // Address form.
        GrammarCase{"wynd-file://localhost:8080/?conversation=c1&path=a", "refused"},
        GrammarCase{"https://wynd-file.localhost:8443/?conversation=c1&path=a", "refused"},
        GrammarCase{"wynd-file://user@localhost/?conversation=c1&path=a", "refused"},
        GrammarCase{"wynd-file://:pw@localhost/?conversation=c1&path=a", "refused"},
        GrammarCase{"wynd-file://example.com/?conversation=c1&path=a", "refused"},
        GrammarCase{"wynd-file://localhost/files?conversation=c1&path=a", "refused"},
        GrammarCase{"ftp://wynd-file.localhost/?conversation=c1&path=a", "refused"},
        GrammarCase{"not a url", "refused"},
        // Keys.
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&path=b", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&foo=1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&retry=", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&v=%01", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&v=%C2%85", "refused"},
        // Scopes.
        GrammarCase{"wynd-file://localhost/?conversation=c1&project=p&path=a", "refused"},
        GrammarCase{"wynd-file://localhost/?project=p&board=" + BOARD + "&path=a", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c.1&path=a", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=" + std::string(129, 'a') + "&path=a", "refused"},
        GrammarCase{"wynd-file://localhost/?board=" + BOARD + "&path=a&size=1", "refused"},
        GrammarCase{"wynd-file://localhost/?board=0123ABCD-89ef-4567-89ab-cdef01234567&path=a", "refused"},
        GrammarCase{"wynd-file://localhost/?project=p&path=a.mp4", "refused"},
        // Sizes.
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=0", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=65537", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=-1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=+7", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=99999999999", "refused"},
        // Image and ranged rules.
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=5&need=still&preview=1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=5&need=stream", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=5&retry=1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&size=5&copy=0123456789abcdef", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&preview=1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&copy=0123456789ABCDEF", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&copy=0123456789abcdef&need=stream", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&need=still", "refused"},
        // Posters.
        GrammarCase{"wynd-file://localhost/?project=p&path=a&kind=poster", "refused"},
        GrammarCase{"wynd-file://localhost/?board=" + BOARD + "&path=a&kind=poster", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&kind=poster&copy=0123456789abcdef", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&kind=poster&need=still", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&kind=poster&preview=1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&kind=poster&retry=1", "refused"},
        GrammarCase{"wynd-file://localhost/?conversation=c1&path=a&kind=video", "refused"}));

TEST(FileRequest, ParsesTheTargetRecord) {
    auto target = file_query("wynd-file://localhost/?conversation=c1&path=docs/a.png&size=%2B07&preview=1&v=x");
    ASSERT_TRUE(target);
    EXPECT_EQ(std::get<Conversation>(target->scope).id, "c1");
    EXPECT_EQ(target->path, "docs/a.png");
    const auto& image = std::get<Image>(target->kind);
    EXPECT_EQ(image.size, 7u);
    EXPECT_TRUE(image.still);
}

TEST(FileRequest, InvalidUtf8InAValueIsReplacedNotRefused) {
    auto target = file_query("wynd-file://localhost/?conversation=c1&path=%FFa");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "\xEF\xBF\xBD" "a");
}

TEST(FileRequest, ParseSizeAndCacheTokenBounds) {
    EXPECT_EQ(parse_size("1"), 1u);
    EXPECT_EQ(parse_size("+65536"), 65536u);
    EXPECT_FALSE(parse_size("+"));
    EXPECT_FALSE(parse_size(" 5"));
    EXPECT_FALSE(parse_size("4294967296"));
    EXPECT_TRUE(valid_cache_token(std::string(256, 'a')));
    EXPECT_FALSE(valid_cache_token(std::string(257, 'a')));
    EXPECT_FALSE(valid_cache_token(""));
    EXPECT_FALSE(valid_cache_token("a\x7f"));
    EXPECT_TRUE(valid_cache_token("caf\xC3\xA9"));
}

TEST(FileRequest, RefusalLineNamesAShortExtensionOnlyForAParsedUrl) {
    const std::string pdf = "wynd-file://localhost/?conversation=c1&path=docs/Report.PDF";
    EXPECT_EQ(file_refusal("window", pdf, 403), "Wynd could not serve a working-folder .pdf file to window: 403");
    EXPECT_EQ(file_refusal("window", "wynd-file://localhost/?conversation=c1&path=a.png&size=1", 403),
              "Wynd could not serve a working-folder .png file to window: 403");
    EXPECT_EQ(file_refusal("main", "wynd-file://localhost/?path=a.png", 400),
              "Wynd could not serve a working-folder file to main: 400");
    EXPECT_EQ(file_refusal("w", "wynd-file://localhost/?conversation=c1&path=a.toolongext", 503),
              "Wynd could not serve a working-folder file to w: 503");
    EXPECT_EQ(file_refusal("w", "wynd-file://localhost/?conversation=c1&path=a.m-4", 503),
              "Wynd could not serve a working-folder file to w: 503");
    EXPECT_EQ(file_refusal("w", "wynd-file://localhost/?conversation=c1&path=dir.d/README", 502),
              "Wynd could not serve a working-folder file to w: 502");
}

TEST(FileRequest, ErrorAnswerCarriesCorsOnlyWithAnOrigin) {
    auto with = file_error_response({400, std::string("wynd-page://localhost")});
    EXPECT_EQ(with.status, 400);
    EXPECT_TRUE(with.body.empty());
    ASSERT_EQ(with.headers.size(), 2u);
    EXPECT_EQ(with.headers[0], (std::pair<std::string, std::string>{"access-control-allow-origin", "wynd-page://localhost"}));
    EXPECT_EQ(with.headers[1], (std::pair<std::string, std::string>{"vary", "origin"}));
    auto without = file_error_response({503, std::nullopt});
    EXPECT_TRUE(without.headers.empty());
}

TEST(FileRequest, PageOriginKeepsOnlyAPortThatIsNotTheDefault) {
    EXPECT_EQ(page_origin("wynd-page://localhost/index.html"), "wynd-page://localhost");
    EXPECT_EQ(page_origin("https://ui.example.com:443/app"), "https://ui.example.com");
    EXPECT_EQ(page_origin("http://127.0.0.1:5173/x"), "http://127.0.0.1:5173");
    EXPECT_EQ(page_origin("HTTPS://UI.Example.com/"), "https://ui.example.com");
}

TEST(FileRequest, RouteUrlNeedsABaseThatTakesPathSegments) {
    auto target = file_query("wynd-file://localhost/?conversation=c1&path=a");
    ASSERT_TRUE(target);
    EXPECT_FALSE(file_route_url("mailto:someone", *target));
    EXPECT_FALSE(file_route_url("::", *target));
    EXPECT_EQ(file_route_url("http://127.0.0.1:9/base/?q=1#f", *target),
              "http://127.0.0.1:9/v1/conversations/c1/files?path=a");
}

}  // namespace
}  // namespace wynd::runtime_proxy
