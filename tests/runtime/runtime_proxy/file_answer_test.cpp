// How a `wynd-file` answer is built from the runtime's: the range asked for,
// the declared length check, 206 to 200 when the window covers the file,
// HEAD answers, 304 and the content-length rules.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime_proxy/file_answer.hpp"

namespace wynd::runtime_proxy {
namespace {

const std::string ORIGIN = "wynd-page://localhost";

struct RangeCase {
    bool head;
    std::optional<std::string> page;
    std::string sent;
};

class RangeRewrite : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeRewrite, AsksTheRuntimeForOneBoundedWindow) {
    EXPECT_EQ(runtime_range(GetParam().head, GetParam().page), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RangeRewrite,
    ::testing::Values(RangeCase{true, std::string("bytes=5-9"), "bytes=0-0"},
                      RangeCase{false, std::nullopt, "bytes=0-4194303"},
                      RangeCase{false, std::string("bytes=5000000-"), "bytes=5000000-9194303"},
                      RangeCase{false, std::string("bytes=100-200"), "bytes=100-200"},
                      RangeCase{false, std::string("  bytes=100-99999999 "), "bytes=100-4194403"},
                      RangeCase{false, std::string("bytes=-10000000"), "bytes=-4194304"},
                      RangeCase{false, std::string("bytes=-10"), "bytes=-10"},
                      RangeCase{false, std::string("bytes=0-10,20-30"), "bytes=0-4194303"},
                      RangeCase{false, std::string("items=0-5"), "bytes=0-4194303"},
                      RangeCase{false, std::string("bytes=5"), "bytes=0-4194303"},
                      RangeCase{false, std::string("bytes=-"), "bytes=0-4194303"},
                      RangeCase{false, std::string("bytes=x-5"), "bytes=0-4194303"},
                      RangeCase{false, std::string("bytes=+7-+9"), "bytes=7-9"},
                      RangeCase{false, std::string("bytes=18446744073709551615-"),
                                "bytes=18446744073709551615-18446744073709551615"}));

RuntimeHead runtime(std::uint16_t status, HeaderList headers) { return {status, std::move(headers)}; }

std::optional<std::string> get(const SchemeAnswer& answer, const std::string& name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name) return value;
    return std::nullopt;
}

TEST(RangedAnswer, AWindowCoveringTheWholeFileBecomes200WithoutContentRange) {
    auto answer = ranged_answer(false, false,
                                runtime(206, {{"content-range", "bytes 0-2999999/3000000"},
                                              {"content-length", "3000000"},
                                              {"content-type", "video/mp4"},
                                              {"accept-ranges", "bytes"}}),
                                std::string(3000000, 'v'), 3000000, ORIGIN);
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(get(answer, "content-range"));
    EXPECT_EQ(get(answer, "content-length"), "3000000");
    EXPECT_EQ(answer.body.size(), 3000000u);
    HeaderList expected_order = {{"accept-ranges", "bytes"},
                                 {"content-length", "3000000"},
                                 {"content-type", "video/mp4"},
                                 {"access-control-allow-origin", ORIGIN},
                                 {"vary", "origin"}};
    EXPECT_EQ(answer.headers, expected_order);
}

TEST(RangedAnswer, APartialWindowOrAPageRangeStays206) {
    RuntimeHead head = runtime(206, {{"content-range", "bytes 0-4194303/10000000"}, {"content-length", "4194304"}});
    auto answer = ranged_answer(false, false, head, std::string(4194304, 'v'), 4194304, ORIGIN);
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(get(answer, "content-range"), "bytes 0-4194303/10000000");

    RuntimeHead whole = runtime(206, {{"content-range", "bytes 0-9/10"}, {"content-length", "10"}});
    EXPECT_EQ(ranged_answer(false, true, whole, "0123456789", 10, ORIGIN).status, 206)
        << "a page that asked for a range keeps 206";
    RuntimeHead no_range = runtime(206, {{"content-length", "10"}});
    EXPECT_EQ(ranged_answer(false, false, no_range, "0123456789", 10, ORIGIN).status, 206);
}

TEST(RangedAnswer, HeadIs200WithTheFileSizeAndNoBody) {
    auto answer = ranged_answer(true, false,
                                runtime(206, {{"content-range", "bytes 0-0/10000000"}, {"content-length", "1"}}), "",
                                1, ORIGIN);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(get(answer, "content-length"), "10000000");
    EXPECT_FALSE(get(answer, "content-range"));
    EXPECT_TRUE(answer.body.empty());

    auto unread = ranged_answer(true, false, runtime(206, {{"content-range", "bytes 0-0/*"}}), "", 1, ORIGIN);
    EXPECT_EQ(unread.status, 200);
    EXPECT_FALSE(get(unread, "content-length")) << "no size when the content-range does not read fully";

    auto other = ranged_answer(true, false, runtime(200, {{"content-length", "77"}}), "", 77, ORIGIN);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(get(other, "content-length"), "77");
}

TEST(RangedAnswer, ContentLengthFollowsTheBytesReceived) {
    auto lying = ranged_answer(false, false, runtime(404, {{"content-length", "99"}}), "abc", 3, ORIGIN);
    EXPECT_EQ(lying.status, 404);
    EXPECT_EQ(get(lying, "content-length"), "3");
    auto unreadable = ranged_answer(false, false, runtime(200, {{"content-length", "abc"}}), "abc", 3, ORIGIN);
    EXPECT_EQ(get(unreadable, "content-length"), "3");
    auto absent = ranged_answer(false, false, runtime(200, {}), "abc", 3, ORIGIN);
    EXPECT_FALSE(get(absent, "content-length"));
    auto not_modified = ranged_answer(false, false, runtime(304, {{"content-length", "3"}}), "", 0, ORIGIN);
    EXPECT_FALSE(get(not_modified, "content-length"));
}

TEST(ImageAnswer, NotModifiedKeepsValidatorsAndDropsContentLength) {
    auto answer = image_answer(false,
                               runtime(304, {{"etag", "\"v1\""},
                                             {"cache-control", "max-age=60"},
                                             {"content-type", "image/png"},
                                             {"content-length", "10"},
                                             {"x-other", "dropped"}}),
                               "", 0, ORIGIN);
    HeaderList expected = {{"cache-control", "max-age=60"},
                           {"content-type", "image/png"},
                           {"etag", "\"v1\""},
                           {"access-control-allow-origin", ORIGIN},
                           {"vary", "origin"}};
    EXPECT_EQ(answer.status, 304);
    EXPECT_EQ(answer.headers, expected);
}

TEST(ImageAnswer, HeadCopiesContentLengthAndGetCorrectsIt) {
    auto head = image_answer(true, runtime(200, {{"content-length", "1234"}}), "", 0, ORIGIN);
    EXPECT_EQ(get(head, "content-length"), "1234");
    auto get_short = image_answer(false, runtime(200, {{"content-length", "1234"}}), "ab", 2, ORIGIN);
    EXPECT_EQ(get(get_short, "content-length"), "2");
    auto invisible = image_answer(false, runtime(200, {{"content-type", "image/png\x01"}}), "ab", 2, ORIGIN);
    EXPECT_FALSE(get(invisible, "content-type")) << "a value that is not visible ASCII counts as absent";
}

TEST(DeclaredLength, AboveTheLimitIs502) {
    EXPECT_EQ(declared_content_length({{"content-length", "70000000"}}, 64ull << 20, ORIGIN).error().status, 502);
    EXPECT_EQ(*declared_content_length({{"content-length", "+5"}}, 10, ORIGIN), 5u);
    EXPECT_FALSE(*declared_content_length({{"content-length", "5x"}}, 10, ORIGIN));
    EXPECT_FALSE(*declared_content_length({}, 10, ORIGIN));
    EXPECT_FALSE(*declared_content_length({{"content-length", "99999999999999999999999"}}, 10, ORIGIN))
        << "a length that does not fit 64 bits reads as none";
}

TEST(ContentRange, ReadsBytesFirstLastTotal) {
    auto range = parse_content_range(" bytes 1-2/3 ");
    ASSERT_TRUE(range);
    EXPECT_TRUE(range->complete());
    EXPECT_EQ(*range->total, 3u);
    EXPECT_FALSE(parse_content_range("bytes=1-2/3"));
    EXPECT_FALSE(parse_content_range("bytes */3")->complete());
}

}  // namespace
}  // namespace wynd::runtime_proxy
