// Update-failure reports: which are recorded, which repeat a queued one, the
// limit of 64, the file they are kept in and how a saved file reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "common/listening_page.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_telemetry/telemetry.hpp"

namespace wynd::update_telemetry {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string report_json(const std::string& attempt, const std::string& stage = "check") {
    return R"({"action":")" + stage + R"(_failed","stage":")" + stage +
           R"(","reason":"feed_unavailable","mode":"ordinary","channel":"stable","version":"1.3.0",)"
           R"("installedVersion":"1.3.0","targetVersion":null,"attemptId":")" + attempt + R"(","recordedAt":5})";
}

struct Recorded {
    Stage stage;
    Reason reason;
    std::string channel;
    std::optional<std::string> version;
    bool mandatory;
};

class Reports : public ::testing::Test {
protected:
    void start(std::optional<std::string> file = std::nullopt) {
        if (file) testing::write_whole_file(dir.path() / "update-failures.json", *file);
        page.emplace();
        page->app().manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
            dir.path() / "update-policy-stable.json", "", "1.3.0", "stable", std::nullopt, true, false});
    }
    std::deque<Failure> queue() { return **page->app().state<update_enforcement::Enforcement>().telemetry.queue().lock(); }
    std::optional<std::string> file() {
        if (!fs::exists(dir.path() / "update-failures.json")) return std::nullopt;
        return testing::read_whole_file(dir.path() / "update-failures.json");
    }
    void record(const Recorded& r) { update_telemetry::record(page->app(), r.stage, r.reason, r.channel, r.version, r.mandatory); }

    testing::TempDir dir{"wynd-telemetry"};
    std::optional<testing::ListeningPage> page;
};

TEST_F(Reports, RecordKeepsWhatAddsSomething) {
    const Recorded mandatory{Stage::check, Reason::no_eligible_update, "stable", std::nullopt, true};
    const Recorded ordinary{Stage::download, Reason::download_error, "beta", "1.4.0-beta.2", false};
    Recorded mandatory_target = mandatory;
    mandatory_target.version = "1.4.0";
    struct Case {
        const char* name;
        std::vector<Recorded> recorded;
        std::size_t queued;
    };
    const std::vector<Case> cases = {
        {"a \"dev\" report", {{Stage::check, Reason::feed_unavailable, "dev", std::nullopt, false}}, 0},
        {"two equal mandatory failures", {mandatory, mandatory}, 1},
        {"two equal ordinary failures", {ordinary, ordinary}, 2},
        {"mandatory, differing only in targetVersion", {mandatory, mandatory_target}, 2},
        {"a mandatory one repeats one queued earlier", {mandatory, ordinary, mandatory}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path() / "update-failures.json");
        start();
        for (const auto& r : c.recorded) record(r);
        const auto held = queue();
        ASSERT_EQ(held.size(), c.queued);
        if (c.queued == 0) {
            EXPECT_FALSE(file()) << "nothing recorded, nothing written";
            continue;
        }
        EXPECT_EQ(file(), queue_json(held));
    }
}

TEST_F(Reports, AReportCarriesItsVersionsAndAFreshAttempt) {
    start();
    base::set_wall_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)));
    record({Stage::install, Reason::install_error, "nightly", "1.4.0-nightly.3", true});
    record({Stage::check, Reason::feed_unavailable, "stable", std::nullopt, false});
    base::set_wall_time(std::nullopt);
    const auto held = queue();
    ASSERT_EQ(held.size(), 2u);
    const auto first = held[0].to_json();
    EXPECT_EQ(first["action"], "install_failed");
    EXPECT_EQ(first["mode"], "mandatory");
    EXPECT_EQ(first["version"], "1.4.0-nightly.3");
    EXPECT_EQ(first["installedVersion"], "1.3.0");
    EXPECT_EQ(first["targetVersion"], "1.4.0-nightly.3");
    EXPECT_EQ(first["recordedAt"], 1'700'000'000'123u);
    const auto second = held[1].to_json();
    EXPECT_EQ(second["version"], "1.3.0") << "the running version when none is named";
    EXPECT_TRUE(second["targetVersion"].is_null());
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(held[0].attempt_id, uuid)) << held[0].attempt_id;
    EXPECT_NE(held[0].attempt_id, held[1].attempt_id);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "stage", "reason", "mode", "channel", "version",
                                              "installedVersion", "targetVersion", "attemptId", "recordedAt"}));
}

TEST_F(Reports, TheSixtyFifthPushesOutTheOldest) {
    start();
    for (int i = 0; i < 65; ++i) record({Stage::check, Reason::feed_unavailable, "stable", "1.4." + std::to_string(i), false});
    const auto held = queue();
    ASSERT_EQ(held.size(), 64u);
    EXPECT_EQ(held.front().version, "1.4.1");
    EXPECT_EQ(held.back().version, "1.4.64");
    EXPECT_EQ(file(), queue_json(held));
}

TEST_F(Reports, ASavedFileReadsBack) {
    std::string sixty_six = "[";
    for (int i = 0; i < 66; ++i) sixty_six += (i ? "," : "") + report_json("a" + std::to_string(i));
    sixty_six += "]";
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<std::string> attempts;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, {}},
        {"an empty array", "[]", {}},
        {"not an array", report_json("a"), {}},
        {"not JSON", "[{", {}},
        {"one malformed element among valid ones",
         "[" + report_json("a") + R"(,{"action":"check_failed"},)" + report_json("b", "bogus") + "," +
             report_json("c") + ",7]",
         {"a", "c"}},
        {"a repeated member refuses that element only",
         "[" + report_json("a") + "," + report_json("b").insert(1, R"("stage":"install",)") + "," +
             report_json("c") + "]",
         {"a", "c"}},
        {"unlisted members ignored, targetVersion absent",
         R"([{"extra":1,"action":"check_failed","stage":"check","reason":"feed_unavailable","mode":"ordinary",)"
         R"("channel":"beta","version":"1","installedVersion":"1","attemptId":"x","recordedAt":0}])",
         {"x"}},
        {"the array form",
         R"([["download_failed","download","signature_invalid","ordinary","beta","2","1","2","y",9]])", {"y"}},
        {"more than 64", sixty_six, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path() / "update-failures.json");
        start(c.file);
        const auto held = queue();
        if (std::string(c.name) == "more than 64") {
            ASSERT_EQ(held.size(), 64u);
            EXPECT_EQ(held.back().attempt_id, "a63");
            continue;
        }
        std::vector<std::string> attempts;
        for (const auto& report : held) attempts.push_back(report.attempt_id);
        EXPECT_EQ(attempts, c.attempts);
    }
    // The array form reads as the object form does.
    start(R"([["download_failed","download","signature_invalid","ordinary","beta","2","1","2","y",9]])");
    EXPECT_EQ(queue().front().to_json().dump(),
              R"({"action":"download_failed","stage":"download","reason":"signature_invalid","mode":"ordinary",)"
              R"("channel":"beta","version":"2","installedVersion":"1","targetVersion":"2","attemptId":"y","recordedAt":9})");
}

TEST(VersionFailures, TheVersionNamesTheChannel) {
    testing::TempDir dir("wynd-telemetry");
    testing::ListeningPage page;
    page.app().manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
        dir.path() / "update-policy-stable.json", "", "1.3.0", "stable", std::nullopt, true, false});
    updater::record_version_failure(page.app(), Stage::download, Reason::download_error, "1.5.0-beta.2", false);
    updater::record_version_failure(page.app(), Stage::install, Reason::install_error, "1.5.0", true);
    updater::record_version_failure(page.app(), Stage::install, Reason::install_error, "1.5.0-nightly", false);
    const auto held = **page.app().state<update_enforcement::Enforcement>().telemetry.queue().lock();
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0].channel, "beta");
    EXPECT_EQ(held[1].channel, "stable");
    EXPECT_EQ(held[1].mode, "mandatory");
    EXPECT_EQ(held[2].channel, "nightly");
}

}  // namespace
}  // namespace wynd::update_telemetry
