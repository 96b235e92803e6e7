// Semantic versions: the strict form, the channel a version is published
// on, the refusal's text and the ordering.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/semver.hpp"

namespace wynd::base {
namespace {

SemVer v(const char* text) {
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesOnlyTheStrictForm) {
    const std::pair<const char*, bool> cases[] = {
        {"1.2.3", true},          {"0.0.0", true},           {"1.4.0-beta.3", true},   {"1.0.0-rc.1+build.7", true},
        {"1.0.0+001", true},      {"1.0.0-alpha-1", true},   {"18446744073709551615.0.0", true},
        {"1.2", false},           {"1.2.3.4", false},        {"01.2.3", false},        {"1.2.3-", false},
        {"1.2.3+", false},        {"1.2.3-01", false},       {"1.2.3-a..b", false},    {"1.2.3-a_b", false},
        {"v1.2.3", false},        {" 1.2.3", false},         {"1.2.3 ", false},        {"", false},
        {"18446744073709551616.0.0", false},                 {"-1.2.3", false},        {"1.2.x", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(SemVer::parse(text).has_value(), valid) << text;
    const auto full = v("1.0.0-rc.1+build.7");
    EXPECT_EQ(full.pre, "rc.1");
    EXPECT_EQ(full.build, "build.7");
    EXPECT_EQ(full.pre_first(), "rc");
    EXPECT_EQ(full.text(), "1.0.0-rc.1+build.7");
}

TEST(SemVer, ChannelIsStableOrTheFirstPreReleaseIdentifier) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.8.0", "stable"},          {"1.8.0-beta.3", "beta"},   {"1.8.0-nightly", "nightly"},
        {"1.8.0+build.5", "stable"},  {"1.8.0-rc.1.2+7", "rc"},   {"1.8.0-0.3", "0"},
    };
    for (const auto& [text, channel] : cases) EXPECT_EQ(v(text).channel(), channel) << text;
}

TEST(SemVer, ReadNamesTheTextItRefuses) {
    EXPECT_EQ(SemVer::read("1.4.0-beta.1").value(), v("1.4.0-beta.1"));
    for (const char* text : {"1.4", "01.4.0", "", "1.4.0-"}) {
        const auto read = SemVer::read(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), "\"" + std::string(text) + "\" is not a semantic version.");
    }
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
    // Each row: lower, higher.
    const std::pair<const char*, const char*> ascending[] = {
        {"1.0.0-alpha", "1.0.0-alpha.1"},    {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},   {"1.0.0-beta.11", "1.0.0-rc.1"},       {"1.0.0-rc.1", "1.0.0"},
        {"1.9.9", "1.10.0"},                 {"1.4.0-beta.3", "1.4.0"},             {"1.4.0", "1.4.0+1"},
        {"1.4.0+1", "1.4.0+2"},              {"1.4.0+2", "1.4.0+a"},                {"1.4.0+1", "1.4.0+01"},
        {"0.2.0", "0.10.0"},
    };
    for (const auto& [low, high] : ascending) {
        EXPECT_LT(v(low), v(high)) << low << " < " << high;
        EXPECT_GT(v(high), v(low)) << high << " > " << low;
        EXPECT_NE(v(low), v(high));
    }
    EXPECT_EQ(v("1.4.0-beta.3+x"), v("1.4.0-beta.3+x"));
}

}  // namespace
}  // namespace wynd::base
