// The exact bytes of the lines the desktop writes.
#include <gtest/gtest.h>

#include "runtime/lines.hpp"

namespace wynd {
namespace {

TEST(Lines, NativeResultKeepsTypeIdOutcomeOrder) {
    auto ok = native_result_line("7", NativeResult::success({{"granted", true}}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, R"({"type":"native-result","id":"7","outcome":{"Ok":{"granted":true}}})");
    auto err = native_result_line("a\"b", NativeResult::failure({{"message", "No."}}));
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, R"({"type":"native-result","id":"a\"b","outcome":{"Err":{"message":"No."}}})");
}

TEST(Lines, NativeResultWithInvalidUtf8IsRefusedNotWritten) {
    EXPECT_FALSE(native_result_line("1", NativeResult::success(std::string("\xff"))));
}

TEST(Lines, OriginsPutsAllowedOriginsBeforeTypeInGivenOrder) {
    EXPECT_EQ(origins_line({"http://localhost:1420", "http://127.0.0.1:5173"}),
              "{\"allowedOrigins\":[\"http://localhost:1420\",\"http://127.0.0.1:5173\"],\"type\":\"origins\"}\n");
    EXPECT_EQ(origins_line({}), "{\"allowedOrigins\":[],\"type\":\"origins\"}\n");
}

TEST(Lines, EmergencyStopLinesAre52Bytes) {
    EXPECT_EQ(EMERGENCY_STOP_RUNTIME_STOPPED_LINE.size(), 52u);
    EXPECT_EQ(EMERGENCY_STOP_UPDATE_REQUIRED_LINE.size(), 52u);
}

}  // namespace
}  // namespace wynd
