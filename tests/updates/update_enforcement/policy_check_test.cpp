// The policy check against a real HTTPS server with a throw-away authority,
// over policies signed at test time with a key pair of the test's own:
// what each served answer leaves in the held policy, the cache file, the
// blocked flag, the pages' update state and the diagnostics; one request
// for callers that meet; and the relaunch a lifted block asks for, but not
// while an installation or a quit owns the application.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wynd/build_settings.hpp>

#include "base/log.hpp"
#include "common/https_feed.hpp"
#include "common/listening_page.hpp"
#include "common/minisign.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "runtime/desktop.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/policy_check.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement::policy_check_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPolicy = "/v1/stable/policy.json";

std::string policy_text(std::uint64_t revision, const std::string& minimum) {
    return R"({"schemaVersion":1,"channel":"stable","revision":)" + std::to_string(revision) +
           R"(,"minimumVersion":)" + minimum + "}";
}

update_policy::Policy policy(std::uint64_t revision, std::optional<std::string> minimum) {
    return {1, "stable", revision, std::move(minimum)};
}

using ::wynd::testing::StderrCapture;

class PolicyCheck : public ::testing::Test {
protected:
    void TearDown() override { set_relaunch_for_testing({}); }

    // A fresh application holding `held` (blocked as it says for 1.3.0),
    // with `cache` in the cache file (none: no file).
    shell::AppHandle start(std::optional<update_policy::Policy> held, std::optional<std::string> cache) {
        page.emplace();
        home.emplace("wynd-policy");
        auto app = page->app();
        updater::Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{
            {"channels", {{"stable", {{"updates", {{"endpoint", feed.url("/v1/stable/latest.json")}}}}}}}});
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.ca_file = feed.ca_file();
        environment.policy_base = "https://localhost:" + std::to_string(feed.port());
        app.manage<updater::Updates>(updater::Updates::with_preference({"stable", false, true}, environment));
        const bool blocked = held && held->blocks("1.3.0");
        app.manage<Enforcement>(Enforcement::Start{cache_path(), keys.settings_key(), "1.3.0", "stable", held, true,
                                                   blocked});
        if (cache) testing::write_whole_file(cache_path(), *cache);
        return app;
    }

    fs::path cache_path() const { return home->path() / "update-policy-stable.json"; }

    // The check on a worker thread, while this thread (the main one) serves
    // the window work it posts.
    Status check(const shell::AppHandle& app) {
        auto checked = std::async(std::launch::async, [app] { return check_policy(app); });
        while (checked.wait_for(0ms) != std::future_status::ready) app.turn_loop_for(5ms);
        return checked.get();
    }

    testing::HttpsFeed feed;
    testing::MinisignPair keys;
    std::optional<testing::ListeningPage> page;
    std::optional<testing::TempDir> home;
};

TEST_F(PolicyCheck, ServedAnswersAndWhatTheyLeave) {
    const auto held = policy(3, "1.0.0");
    const std::string held_envelope = keys.envelope(policy_text(3, "\"1.0.0\""));
    const std::string newer = keys.envelope(policy_text(4, "\"1.2.0\""));
    const std::string older = keys.envelope(policy_text(2, "\"1.0.0\""));
    const std::string conflicting = keys.envelope(policy_text(3, "\"1.1.0\""));
    const std::string blocking = keys.envelope(policy_text(5, "\"9.0.0\""));
    const std::string oversized(kPolicyBodyLimit + 1, '{');
    const std::string rollback = "Policy rollback or conflicting revision rejected.";
    const std::string failed = "Wynd updater: policy check failed; retaining last verified policy: ";

    enum class Cache { held, missing, folder };
    struct Case {
        const char* name;
        std::function<void(testing::HttpsFeed&)> serve;
        int checks = 1;
        Cache before = Cache::held;
        std::optional<std::string> error;  // of every check
        std::string line;                  // the last diagnostics line
        std::optional<std::string> cache;  // the cache file afterwards (none: as before)
        bool blocked = false;
        std::uint64_t revision = 3;        // held and shown
        std::string phase = "idle";
    };
    const Case cases[] = {
        {.name = "a new revision", .serve = [&](auto& f) { f.serve(kPolicy, newer); },
         .line = "Wynd updater: verified policy channel=stable revision=4 blocked=false", .cache = newer,
         .revision = 4},
        {.name = "the held policy again is saved again", .serve = [&](auto& f) { f.serve(kPolicy, held_envelope); },
         .before = Cache::missing, .line = "Wynd updater: verified policy channel=stable revision=3 blocked=false",
         .cache = held_envelope},
        {.name = "an older revision", .serve = [&](auto& f) { f.serve(kPolicy, older); }, .error = rollback,
         .line = failed + rollback},
        {.name = "the same revision with another minimum", .serve = [&](auto& f) { f.serve(kPolicy, conflicting); },
         .error = rollback, .line = failed + rollback},
        {.name = "16,385 bytes, twice", .serve = [&](auto& f) { f.serve(kPolicy, oversized); }, .checks = 2,
         .error = "Policy exceeds size limit.", .line = failed + "Policy exceeds size limit."},
        {.name = "not found", .serve = [&](auto& f) { f.remove(kPolicy); },
         .error = "Policy request failed with status: 404 Not Found",
         .line = failed + "Policy request failed with status: 404 Not Found"},
        {.name = "a server error",
         .serve =
             [&](auto& f) {
                 f.serve(kPolicy, newer);
                 f.set_status(kPolicy, 500);
             },
         .error = "Policy request failed with status: 500 Internal Server Error",
         .line = failed + "Policy request failed with status: 500 Internal Server Error"},
        {.name = "a redirect to plain HTTP",
         .serve =
             [&](auto& f) {
                 f.serve("/v1/stable/moved.json", newer);
                 f.set_status(kPolicy, 302);
                 f.set_location(kPolicy, "http://localhost:" + std::to_string(f.port()) + "/v1/stable/moved.json");
             },
         .error = "Unsupported update policy redirect", .line = failed + "Unsupported update policy redirect"},
        {.name = "a redirect that stays on HTTPS",
         .serve =
             [&](auto& f) {
                 f.serve("/v1/stable/moved.json", newer);
                 f.set_status(kPolicy, 302);
                 f.set_location(kPolicy, f.url("/v1/stable/moved.json"));
             },
         .line = "Wynd updater: verified policy channel=stable revision=4 blocked=false", .cache = newer,
         .revision = 4},
        {.name = "a blocking policy is applied without its cache", .serve = [&](auto& f) { f.serve(kPolicy, blocking); },
         .before = Cache::folder, .line = "Wynd updater: verified policy channel=stable revision=5 blocked=true",
         .blocked = true, .revision = 5, .phase = "stopping"},
        {.name = "a policy that does not block is not applied without its cache",
         .serve = [&](auto& f) { f.serve(kPolicy, newer); }, .before = Cache::folder,
         .error = "", .line = failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& path : {kPolicy, std::string("/v1/stable/moved.json")}) feed.remove(path);
        c.serve(feed);
        auto app = start(held, c.before == Cache::held ? std::optional(held_envelope) : std::nullopt);
        if (c.before == Cache::folder) fs::create_directories(cache_path());
        StderrCapture log;
        const auto moved_before = feed.count("/v1/stable/moved.json");
        std::optional<std::string> last_error;
        for (int i = 0; i < c.checks; ++i) {
            auto outcome = check(app);
            last_error = outcome ? std::nullopt : std::optional(outcome.error());
            if (!c.error) {
                EXPECT_TRUE(outcome) << outcome.error();
            } else {
                ASSERT_FALSE(outcome);
                // A failed save gives the file system's own text.
                if (!c.error->empty()) {
                    EXPECT_EQ(outcome.error(), *c.error);
                }
            }
        }
        const auto text = log.text();
        const auto last_line = text.substr(text.rfind("Wynd updater: "));
        EXPECT_EQ(last_line.rfind(c.line, 0), 0u) << text;
        EXPECT_EQ(log.text().find("Wynd updater: verified policy") != std::string::npos, !c.error) << text;

        if (c.before == Cache::folder) {
            EXPECT_TRUE(fs::is_directory(cache_path()));
        } else {
            const auto expected = c.cache ? c.cache : (c.before == Cache::held ? std::optional(held_envelope)
                                                                               : std::nullopt);
            EXPECT_EQ(fs::exists(cache_path()) ? std::optional(testing::read_whole_file(cache_path())) : std::nullopt,
                      expected);
        }
        auto& enforcement = app.state<Enforcement>();
        EXPECT_EQ(is_blocked(app), c.blocked);
        EXPECT_EQ((**enforcement.policy.lock())->revision, c.revision);
        const auto shown = snapshot(app);
        EXPECT_EQ(shown.revision, c.revision);
        EXPECT_EQ(shown.blocked, c.blocked);
        EXPECT_EQ(shown.phase, c.phase);
        // Blocked: only the recovery window is left.
        EXPECT_EQ(page->desktop().window("update-recovery").has_value(), c.blocked);
        EXPECT_EQ(page->desktop().window("window").has_value(), !c.blocked);
        EXPECT_EQ(**enforcement.last_outcome.lock(), last_error);
        // No request ever left HTTPS.
        EXPECT_EQ(feed.count("/v1/stable/moved.json") - moved_before,
                  std::string(c.name) == "a redirect that stays on HTTPS" ? 1u : 0u);
        for (const auto& line : feed.request_headers()) {
            if (line.find(kPolicy) == std::string::npos) continue;
            EXPECT_NE(line.find(R"("Cache-Control": "no-cache")"), std::string::npos) << line;
        }
    }
}

TEST_F(PolicyCheck, NothingIsFetchedWhileUpdatesAreDisabled) {
    feed.serve(kPolicy, keys.envelope(policy_text(4, "\"9.0.0\"")));
    page.emplace();
    home.emplace("wynd-policy");
    auto app = page->app();
    app.manage<Enforcement>(Enforcement::Start{cache_path(), keys.settings_key(), "1.3.0", "stable", std::nullopt,
                                               false, false});
    EXPECT_TRUE(check(app));
    EXPECT_EQ(feed.count(kPolicy), 0u);
    EXPECT_FALSE(is_blocked(app));
}

TEST_F(PolicyCheck, CallersThatMeetShareOneRequestAndItsOutcome) {
    auto app = start(policy(3, "1.0.0"), std::nullopt);
    feed.serve(kPolicy, "{}");
    feed.set_status(kPolicy, 503);
    feed.hold(kPolicy);
    auto first = std::async(std::launch::async, [app] { return check_policy(app); });
    for (int i = 0; i < 2000 && feed.count(kPolicy) == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(feed.count(kPolicy), 1u);
    auto second = std::async(std::launch::async, [app] { return check_policy(app); });
    // The second caller is waiting for the first one's lock by now.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
    feed.release(kPolicy);
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error(), "Policy request failed with status: 503 Service Unavailable");
    EXPECT_EQ(b.error(), a.error());
    EXPECT_EQ(feed.count(kPolicy), 1u);
    // A later caller fetches again.
    feed.clear_status(kPolicy);
    feed.serve(kPolicy, keys.envelope(policy_text(4, "null")));
    EXPECT_TRUE(check(app));
    EXPECT_EQ(feed.count(kPolicy), 2u);
}

// A stall past the time limit: the check gives up at 15 s.
TEST_F(PolicyCheck, SlowAnswerFailsAtTheTimeLimit) {
    auto app = start(policy(3, "1.0.0"), std::nullopt);
    feed.shape(kPolicy, R"({"size":100,"stall":20})");
    const auto started = std::chrono::steady_clock::now();
    auto outcome = check(app);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              "The update server could not be reached: the policy request took longer than 15 seconds.");
    EXPECT_GE(took, 14s);
    EXPECT_LT(took, 19s);
    EXPECT_EQ((**app.state<Enforcement>().policy.lock())->revision, 3u);
}

TEST_F(PolicyCheck, ALiftedBlockRelaunchesOnlyWhenNothingElseOwnsTheApplication) {
    struct Case {
        const char* name;
        std::function<void(const shell::AppHandle&, Desktop&)> arrange;
        int relaunches;
        std::string phase;
        bool preparing;  // the busy flag afterwards
    };
    const Case cases[] = {
        {"nothing under way", [](auto&, Desktop&) {}, 1, "restarting", true},
        {"an installation runs",
         [](const shell::AppHandle& app, Desktop&) { change(app, [](Snapshot& s) { s.phase = "installing"; }); }, 0,
         "installing", false},
        {"a quit holds the busy flag", [](auto&, Desktop& d) { d.preparing = true; }, 0, "stopping", true},
        {"a quit was asked", [](auto&, Desktop& d) { d.quit_requested = true; }, 0, "stopping", false},
        {"the exit is allowed", [](auto&, Desktop& d) { d.exited = true; }, 0, "stopping", false},
    };
    const auto lifting = keys.envelope(policy_text(6, "null"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = start(policy(5, "9.0.0"), std::nullopt);
        ASSERT_TRUE(is_blocked(app));
        change(app, [](Snapshot& s) { s.phase = "stopping"; });
        auto made = Desktop::create(std::nullopt);
        ASSERT_TRUE(made);
        app.manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*made)));
        auto& desktop = app.state<Desktop>();
        std::atomic<int> relaunches{0};
        set_relaunch_for_testing([&](const shell::AppHandle&) { ++relaunches; });
        c.arrange(app, desktop);
        feed.serve(kPolicy, lifting);

        EXPECT_TRUE(check(app));
        EXPECT_EQ(relaunches.load(), c.relaunches);
        EXPECT_EQ(snapshot(app).phase, c.phase);
        EXPECT_EQ(desktop.preparing.load(), c.preparing);
        // The flag stays until the process ends, and the recovery window is
        // brought back for it.
        EXPECT_TRUE(is_blocked(app));
        EXPECT_TRUE(page->desktop().window("update-recovery").has_value());
        EXPECT_EQ(snapshot(app).revision, 6u);
    }
}

TEST(PolicyEndpoint, IsTheChannelsPolicyUnderTheServiceOrigin) {
    updater::Environment environment;
    EXPECT_EQ(policy_endpoint(environment, "stable"), "https://" WYND_UPDATE_HOST "/v1/stable/policy.json");
    environment.policy_base = "https://localhost:4443";
    EXPECT_EQ(policy_endpoint(environment, "dev"), "https://localhost:4443/v1/dev/policy.json");
}

}  // namespace
}  // namespace wynd::update_enforcement::policy_check_test
