// The capture error record as pages receive it.

#include <gtest/gtest.h>

#include "observation/capture_error/failure.hpp"

namespace wynd::capture_error {
namespace {

TEST(CaptureFailure, EachConstructorWritesItsRecordAndOnlyNativeOnesCarryDomainAndCode) {
    const std::string stream(STREAM_ERROR_DOMAIN);
    struct Case {
        const char* name;
        Failure failure;
        std::string json;
    };
    const Case cases[] = {
        {"capture", Failure::capture(), R"({"kind":"capture","message":"The screen image could not be captured."})"},
        {"oversized", Failure::oversized(),
         R"({"kind":"size","message":"The screen image exceeds the native capture limit."})"},
        {"timed out", Failure::timed_out(), R"({"kind":"timeout","message":"Screen capture timed out. Try again."})"},
        {"made", Failure::make("access", "Only the active experimental UI may use this bridge."),
         R"({"kind":"access","message":"Only the active experimental UI may use this bridge."})"},
        {"declined stream", Failure::native({stream, -3801, "The user declined."}),
         R"({"kind":"permission","message":"The user declined.","domain":")" + stream + R"(","code":-3801})"},
        {"missing window", Failure::native({stream, -3814, "No window."}),
         R"({"kind":"target","message":"No window.","domain":")" + stream + R"(","code":-3814})"},
        {"other domain", Failure::native({"NSCocoaErrorDomain", -3801, "Other."}),
         R"({"kind":"capture","message":"Other.","domain":"NSCocoaErrorDomain","code":-3801})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure.to_json().dump(), c.json);
        EXPECT_EQ(c.failure.error_value().dump(), c.json);
    }
}

TEST(CaptureFailure, ARecordThatCannotBeWrittenFailsWithTheWritersText) {
    auto failure = Failure::native({std::string(STREAM_ERROR_DOMAIN), -3815, "bad \xff text"});
    const auto value = failure.error_value();
    ASSERT_TRUE(value.is_string());
    std::string expected;
    try {
        (void)nlohmann::json("bad \xff text").dump();
    } catch (const nlohmann::json::exception& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(value.get<std::string>(), expected);
}

}  // namespace
}  // namespace wynd::capture_error
