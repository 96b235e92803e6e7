// The enforcement state's set-up over cached policies signed at test time,
// and the installation gate that holds the policy lock while it runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "base/semver.hpp"
#include "common/listening_page.hpp"
#include "common/minisign.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "context/updater_settings.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {
namespace {

namespace fs = std::filesystem;

std::string policy_text(const std::string& minimum, const std::string& channel = "stable") {
    return R"({"schemaVersion":1,"channel":")" + channel + R"(","revision":3,"minimumVersion":)" + minimum + "}";
}

nlohmann::ordered_json registry(bool updates) {
    nlohmann::ordered_json stable = nlohmann::ordered_json::object();
    if (updates) stable["updates"] = {{"endpoint", "https://updates.example/stable/latest.json"}};
    return {{"channels", {{"stable", stable}}}};
}

using ::wynd::testing::StderrCapture;

TEST(EnforcementSetUp, ReadsTheCachedPolicyOnlyWhenUpdatesAreEnabled) {
    const testing::MinisignPair keys;
    const testing::MinisignPair other;
    struct Case {
        const char* name;
        std::optional<std::string> key;  // none: the pair's own
        std::optional<std::string> cache;
        bool updates = true;
        std::optional<std::string> error;
        std::string line;  // what standard error starts with; empty: nothing
        bool blocked = false;
        std::optional<std::uint64_t> revision;
    };
    const Case cases[] = {
        {.name = "no verification key", .key = "", .cache = keys.envelope(policy_text("\"999.0.0\"")),
         .error = "Missing updater verification key."},
        {.name = "no cache", .line = "Wynd policy cache unavailable: No such file or directory\n"},
        {.name = "signed by another key", .cache = other.envelope(policy_text("\"999.0.0\"")),
         .line = "Wynd policy cache rejected: The signature was made with key "},
        {.name = "a policy of another channel", .cache = keys.envelope(policy_text("null", "beta")),
         .line = "Wynd policy cache rejected: "},
        {.name = "a blocking cache", .cache = keys.envelope(policy_text("\"999.0.0\"")), .blocked = true,
         .revision = 3},
        {.name = "a cache that admits this version", .cache = keys.envelope(policy_text("\"1.0.0\"")), .revision = 3},
        {.name = "updates disabled: the blocking cache is not read", .cache = keys.envelope(policy_text("\"999.0.0\"")),
         .updates = false},
        {.name = "updates disabled: nothing said of a missing cache", .updates = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir home("wynd-enforcement");
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        context::set_verification_key_for_testing(c.key.value_or(keys.settings_key()));
        testing::ListeningPage page;
        auto app = page.app();
        const auto config = home.path() / "config" / app.bundle_identifier();
        fs::create_directories(config);
        if (c.cache) testing::write_whole_file(config / "update-policy-stable.json", *c.cache);

        updater::Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(registry(c.updates));
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        StderrCapture stderr_text;
        const auto done = set_up(app, environment);
        context::set_verification_key_for_testing(std::nullopt);
        if (c.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), *c.error);
            EXPECT_EQ(app.try_state<Enforcement>(), nullptr);
            continue;
        }
        ASSERT_TRUE(done) << done.error();
        if (c.line.empty()) {
            EXPECT_EQ(stderr_text.text(), "");
        } else {
            EXPECT_EQ(stderr_text.text().rfind(c.line, 0), 0u) << stderr_text.text();
        }
        auto& enforcement = app.state<Enforcement>();
        EXPECT_EQ(is_blocked(app), c.blocked);
        EXPECT_EQ(enforcement.enabled, c.updates);
        EXPECT_EQ(enforcement.cache_path, config / "update-policy-stable.json");
        const auto held = **enforcement.policy.lock();
        EXPECT_EQ(held.has_value(), c.revision.has_value());
        const auto first = snapshot(app);
        EXPECT_EQ(first.revision, c.revision);
        EXPECT_EQ(first.blocked, c.blocked);
        EXPECT_EQ(first.minimum_version.has_value(), c.revision.has_value());
        EXPECT_EQ(first.installed_version, "1.3.0");
        EXPECT_EQ(first.phase, "idle");
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(EnforcementGate, RunsTheActionOnlyForAPermittedCandidate) {
    const update_policy::Policy minimum_140{1, "stable", 4, "1.4.0"};
    const std::string not_a_version = base::SemVer::read("1.5").error();
    struct Case {
        const char* name;
        std::optional<update_policy::Policy> policy;
        std::string candidate;
        bool poisoned = false;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"no policy: any version", std::nullopt, "1.3.9"},
        {"no policy: still a version", std::nullopt, "1.5", false, not_a_version},
        {"blocked at 1.4.0, candidate 1.5.0", minimum_140, "1.5.0"},
        {"blocked at 1.4.0, candidate 1.3.9", minimum_140, "1.3.9", false,
         "Check again for an update that meets the required version."},
        {"blocked at 1.4.0, a Beta candidate", minimum_140, "1.5.0-beta.1", false,
         "Check again for an update that meets the required version."},
        {"blocked at 1.4.0, \"1.5\"", minimum_140, "1.5", false, not_a_version},
        {"an unusable policy lock", std::nullopt, "1.5.0", true, "Cannot read update policy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ListeningPage page;
        auto app = page.app();
        app.manage<Enforcement>(Enforcement::Start{{}, "", "1.3.0", "stable", c.policy, true, false});
        if (c.poisoned) app.state<Enforcement>().policy.poison();
        int runs = 0;
        const Result<int> result = with_update_policy(app, c.candidate, [&]() -> Result<int> {
            ++runs;
            // The action runs under the policy lock: a policy check waits.
            EXPECT_EQ(app.state<Enforcement>().policy.try_lock().error(), base::LockError::busy);
            return 7;
        });
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            EXPECT_EQ(runs, 0);
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, 7);
            EXPECT_EQ(runs, 1);
        }
    }
}

}  // namespace
}  // namespace wynd::update_enforcement
