// The channel version gate, the version a channel reaches, the channels
// tried in order, and the feed answer's reading.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/feed.hpp"

namespace wynd::updater {
namespace {

// The shape of the built-in registry with the shipped floors; `dev` has no
// updates.
nlohmann::ordered_json served_registry(const std::string& base = "https://updates.example") {
    return {
        {"channels",
         {
             {"dev", {{"name", "Wynd Dev"}}},
             {"nightly",
              {{"name", "Wynd Nightly"},
               {"updates", {{"endpoint", base + "/v1/nightly/latest.json"}, {"canonicalVersionFloor", "0.1.3-nightly.0"}}}}},
             {"beta",
              {{"name", "Wynd Beta"},
               {"updates", {{"endpoint", base + "/v1/beta/latest.json"}, {"canonicalVersionFloor", "0.1.3-beta.0"}}}}},
             {"stable",
              {{"name", "Wynd"},
               {"updates", {{"endpoint", base + "/v1/stable/latest.json"}, {"canonicalVersionFloor", "0.1.4"}}}}},
             {"odd", {{"updates", {{"endpoint", 7}, {"canonicalVersionFloor", "one"}}}}},
         }},
    };
}

base::SemVer v(const char* text) {
    auto parsed = base::SemVer::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(base::SemVer{});
}

TEST(Channels, AdmitsOnlyVersionsOfTheChannelFromItsFloorUp) {
    const auto reg = served_registry();
    struct Case {
        const char* version;
        const char* channel;
        bool admitted;
    };
    const Case cases[] = {
        {"0.2.0-beta.3", "beta", true},      {"0.2.0", "stable", true},          {"0.1.4", "stable", true},
        {"0.1.3", "stable", false},          {"0.1.3-beta.0", "beta", true},     {"0.1.2-beta.9", "beta", false},
        {"0.2.0-beta", "beta", true},        {"0.2.0-betas.1", "beta", false},   {"0.2.0", "beta", false},
        {"0.2.0-rc.1", "stable", false},     {"0.2.0-rc.1", "beta", false},      {"0.2.0-beta.1", "nightly", false},
        {"0.2.0-nightly.4", "nightly", true}, {"0.2.0-stable", "stable", true}, {"0.2.0", "dev", false},
        {"0.2.0", "odd", false},             {"0.2.0", "missing", false},        {"0.2.0-Beta.1", "beta", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admits_channel_version(reg, v(c.version), c.channel), c.admitted) << c.version << " on " << c.channel;
}

TEST(Channels, VersionReachingTakesTheBetaTargetThenTheFeed) {
    struct Case {
        const char* channel;
        std::optional<base::SemVer> target;
        std::optional<base::SemVer> feed;
        std::uint64_t major, minor;
        std::optional<base::SemVer> reached;
    };
    const Case cases[] = {
        {"stable", std::nullopt, v("1.3.2"), 1, 4, std::nullopt},
        {"stable", std::nullopt, v("1.4.0"), 1, 4, v("1.4.0")},
        {"stable", std::nullopt, v("2.0.0"), 1, 9, v("2.0.0")},
        {"stable", std::nullopt, v("1.9.0"), 2, 0, std::nullopt},
        {"beta", std::nullopt, v("1.4.0-beta.3"), 1, 4, v("1.4.0-beta.3")},
        {"beta", v("1.5.0"), std::nullopt, 1, 5, v("1.5.0")},
        {"beta", v("1.3.0"), v("1.6.0-beta.1"), 1, 4, std::nullopt},
        {"stable", v("1.5.0"), std::nullopt, 1, 4, std::nullopt},
        {"nightly", std::nullopt, std::nullopt, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " needs " + std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(version_reaching(c.channel, c.target, c.feed, c.major, c.minor), c.reached);
    }
}

TEST(Channels, ChannelsToTryStartWithTheStoredSelectionWhenUsable) {
    auto without_beta = served_registry();
    without_beta["channels"]["beta"].erase("updates");
    const auto reg = served_registry();
    struct Case {
        const nlohmann::ordered_json* registry;
        std::optional<std::string> stored;
        bool nightly;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {&reg, "nightly", false, {"stable", "beta"}},
        {&reg, "beta", false, {"beta", "stable"}},
        {&reg, "stable", true, {"stable", "beta", "nightly"}},
        {&reg, "nightly", true, {"nightly", "stable", "beta"}},
        {&reg, std::nullopt, false, {"stable", "beta"}},
        {&reg, "dev", true, {"stable", "beta", "nightly"}},
        {&reg, "odd", false, {"stable", "beta"}},
        {&without_beta, "beta", false, {"stable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)") + (c.nightly ? " with Nightly" : ""));
        EXPECT_EQ(channels_to_try(*c.registry, c.stored, c.nightly), c.expected);
    }
}

TEST(Channels, InstallerUrlReplacesTheFeedEnding) {
    const auto reg = served_registry();
    EXPECT_EQ(installer_url(reg, "beta"), "https://updates.example/v1/beta/latest.dmg");
    EXPECT_EQ(installer_url(reg, "dev"), std::nullopt);
    EXPECT_EQ(installer_url(reg, "odd"), std::nullopt);
    auto other = reg;
    other["channels"]["stable"]["updates"]["endpoint"] = "https://updates.example/v1/stable/feed";
    EXPECT_EQ(installer_url(other, "stable"), std::nullopt);
}

TEST(Feed, ReadsOneReleaseRecord) {
    struct Case {
        std::string body;
        bool ok;
        const char* version;
        std::optional<std::string> notes;
    };
    const Case cases[] = {
        {R"({"version":"1.4.0","url":"https://x/a.tar.gz","signature":"sig","notes":"Fixes","pub_date":"2026-01-01"})",
         true, "1.4.0", "Fixes"},
        {R"({"version":"1.4.0","url":"https://x/a","signature":"s","notes":null,"extra":{"a":1}})", true, "1.4.0",
         std::nullopt},
        {R"({"version":"1.4.0","url":"HTTPS://x/a","signature":"s"})", true, "1.4.0", std::nullopt},
        {"{\"version\":\"1.4.0\",\"url\":\"https://x/a\",\"signature\":\"s\",\"notes\":\"caf\xE9\"}", true, "1.4.0",
         "caf\xEF\xBF\xBD"},
        {R"({"version":"1.4.0","url":"http://x/a","signature":"s"})", false, "", std::nullopt},
        {R"({"version":"1.4.0","signature":"s"})", false, "", std::nullopt},
        {R"({"version":"1.4.0","url":"https://x/a"})", false, "", std::nullopt},
        {R"({"version":"1.4","url":"https://x/a","signature":"s"})", false, "", std::nullopt},
        {R"({"version":140,"url":"https://x/a","signature":"s"})", false, "", std::nullopt},
        {R"({"version":"1.4.0","url":"https://x/a","signature":"s","notes":5})", false, "", std::nullopt},
        {R"({"version":"1.4.0","version":"1.5.0","url":"https://x/a","signature":"s"})", false, "", std::nullopt},
        {R"({"version":"1.4.0","url":"https://x/a","signature":"s"} {})", false, "", std::nullopt},
        {R"(["1.4.0"])", false, "", std::nullopt},
        {"", false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto record = parse_release(c.body);
        ASSERT_EQ(record.has_value(), c.ok) << (record ? "" : record.error());
        if (!c.ok) continue;
        EXPECT_EQ(record->version, c.version);
        EXPECT_EQ(record->notes, c.notes);
    }
}

TEST(Feed, Utf8LossyReplacesEachInvalidByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE2\x82", "\xEF\xBF\xBD"},                  // cut short: one prefix
        {"\xE2\x82" "a", "\xEF\xBF\xBD" "a"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
}  // namespace wynd::updater
