#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>

#include "base/base64.hpp"
#include "base/error.hpp"
#include "base/random.hpp"

namespace wynd::base {
namespace {

TEST(ErrorRecord, AlwaysCarriesKindAndMessage) {
    EXPECT_EQ(error_record("tooLarge", "The file is too large."),
              (nlohmann::ordered_json{{"kind", "tooLarge"}, {"message", "The file is too large."}}));
    // `kind` and `message` lead and win; the extra members follow in their order.
    EXPECT_EQ(error_record("system", "Capture failed.", {{"domain", "x"}, {"kind", "ignored"}, {"code", -3}}).dump(),
              R"({"kind":"system","message":"Capture failed.","domain":"x","code":-3})");
    EXPECT_EQ(error_record("k", "m", 5).dump(), R"({"kind":"k","message":"m"})");
}

TEST(Uuid, VersionFourFormatAndDistinct) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(random_hex(32).size(), 64u);
}

TEST(Rfc3339, FormatsUtcWithMilliseconds) {
    using namespace std::chrono;
    sys_days day = 2026y / January / 2;
    EXPECT_EQ(rfc3339(day + 3h + 4min + 5s + 678ms), "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(Base64, RoundTripsAndRefusesBadText) {
    const std::string bytes("\x00\xff\x10 binary", 10);
    EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes);
    EXPECT_EQ(base64_decode("").value(), "");
    EXPECT_FALSE(base64_decode("aGVsbG8"));   // missing padding
    EXPECT_FALSE(base64_decode("aGV*bG8="));  // outside the alphabet
    EXPECT_FALSE(base64_decode("aGVs bG8="));
}

}  // namespace
}  // namespace wynd::base
