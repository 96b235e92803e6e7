// The combined check and download against a real HTTPS server (policy and
// feed), with the time of the last check and the wall clock set by the
// test: when a step is due, what it fetches, what it returns and what the
// pages' update state and the failure queue show; and the background work
// that `start` sets going: the check thread's passes on a manual clock, and
// the checks a wake from sleep starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/headless_app.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {
namespace {

using namespace std::chrono_literals;

const std::string kPolicy = "/v1/stable/policy.json";
const std::string kFeed = "/v1/stable/latest.json";
const std::string kNoEligible = "No eligible update is available. Check again or download the channel installer.";
const std::string kCouldNotCheck = "Wynd couldn\u2019t check for updates.";

std::string policy_text(std::uint64_t revision, const std::string& minimum) {
    return R"({"schemaVersion":1,"channel":"stable","revision":)" + std::to_string(revision) +
           R"(,"minimumVersion":)" + minimum + "}";
}

std::string release(const std::string& version) {
    return nlohmann::ordered_json{{"version", version}, {"url", "https://example.invalid/a.tar.gz"}, {"signature", "s"}}
        .dump();
}

// One application on the headless desktop with the updater and the
// enforcement state pointed at the test's server.
class Updating {
public:
    Updating(testing::HttpsFeed& feed, const testing::MinisignPair& keys, bool blocked, bool updates = true) {
        harness.start_app();
        auto app = handle();
        updater::Environment environment;
        nlohmann::ordered_json stable = nlohmann::ordered_json::object();
        if (updates) stable["updates"] = {{"endpoint", feed.url(kFeed)}, {"canonicalVersionFloor", "0.1.0"}};
        environment.registry =
            std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"channels", {{"stable", stable}}}});
        environment.build_channel = "stable";
        environment.running_version = "1.3.0";
        environment.ca_file = feed.ca_file();
        environment.policy_base = "https://localhost:" + std::to_string(feed.port());
        app.manage<updater::Updates>(updater::Updates::with_preference({"stable", false, true}, environment));
        auto held = blocked ? update_policy::Policy{1, "stable", 5, "9.0.0"} : update_policy::Policy{1, "stable", 3, "1.0.0"};
        app.manage<Enforcement>(Enforcement::Start{home.path() / "update-policy-stable.json", keys.settings_key(),
                                                   "1.3.0", "stable", held, updates, blocked});
    }

    shell::AppHandle handle() const { return *harness.app; }
    updater::Updates& updates() const { return handle().state<updater::Updates>(); }
    void last_checked(std::optional<std::chrono::system_clock::time_point> when) {
        (*updates().state().lock())->last_check = when;
    }
    // The queued reports of `reason`.
    std::vector<update_telemetry::Failure> queued(update_telemetry::Reason reason) const {
        std::vector<update_telemetry::Failure> out;
        for (const auto& failure : **handle().state<Enforcement>().telemetry.queue().lock())
            if (failure.reason == reason) out.push_back(failure);
        return out;
    }

    testing::TempDir home{"wynd-cycle"};
    testing::HeadlessApp harness;
};

class CheckAndDownload : public ::testing::Test {
protected:
    void SetUp() override { base::set_wall_time(now); }
    void TearDown() override { base::set_wall_time(std::nullopt); }

    const std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'800'000'000s);
    testing::HttpsFeed feed;
    testing::MinisignPair keys;
};

TEST_F(CheckAndDownload, WhenAStepIsDueWhatItFetchesAndWhatItLeaves) {
    using update_telemetry::Reason;
    const std::string held_policy = keys.envelope(policy_text(3, "\"1.0.0\""));
    const std::string blocking_policy = keys.envelope(policy_text(5, "\"9.0.0\""));
    struct Case {
        const char* name;
        Trigger trigger;
        bool blocked = false;
        std::optional<std::chrono::seconds> age;  // of the last check; none: never
        bool feed_fails = false;
        bool policy_missing = false;
        int steps = 1;
        int fetches = 1;  // policy and feed requests each
        std::optional<std::string> error;
        std::optional<std::string> shown;  // the update state's error
        std::string phase = "idle";
        std::size_t no_eligible_reports = 0;
    };
    const std::string feed_500 = "The update feed answered with status 500.";
    const std::string policy_404 = "Policy request failed with status: 404 Not Found";
    const Case cases[] = {
        {.name = "scheduled, 3,599 s after the last check", .trigger = Trigger::scheduled, .age = 3599s, .fetches = 0},
        {.name = "scheduled, 3,600 s after", .trigger = Trigger::scheduled, .age = 3600s},
        {.name = "scheduled, never checked", .trigger = Trigger::scheduled},
        {.name = "scheduled while blocked, 299 s after", .trigger = Trigger::scheduled, .blocked = true, .age = 299s,
         .fetches = 0},
        {.name = "scheduled while blocked, 300 s after: nothing eligible", .trigger = Trigger::scheduled,
         .blocked = true, .age = 300s, .error = kNoEligible, .shown = kNoEligible, .phase = "error",
         .no_eligible_reports = 1},
        {.name = "requested a second after a check", .trigger = Trigger::requested, .age = 1s},
        {.name = "account changed a second after a check", .trigger = Trigger::account_changed, .age = 1s},
        {.name = "blocked, nothing eligible, asked twice: one report", .trigger = Trigger::requested,
         .blocked = true, .age = 1s, .steps = 2, .fetches = 2, .error = kNoEligible, .shown = kNoEligible,
         .phase = "error", .no_eligible_reports = 1},
        {.name = "a failed scheduled check shows no message", .trigger = Trigger::scheduled, .age = 3600s,
         .feed_fails = true, .error = feed_500},
        {.name = "a failed account-change check shows no message", .trigger = Trigger::account_changed,
         .feed_fails = true, .error = feed_500},
        {.name = "a failed requested check says so", .trigger = Trigger::requested, .feed_fails = true,
         .error = feed_500, .shown = kCouldNotCheck, .phase = "error"},
        {.name = "the policy's failure when nothing else failed", .trigger = Trigger::requested,
         .policy_missing = true, .error = policy_404},
        {.name = "the feed's failure before the policy's", .trigger = Trigger::requested, .feed_fails = true,
         .policy_missing = true, .error = feed_500, .shown = kCouldNotCheck, .phase = "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& path : {kPolicy, kFeed}) feed.remove(path);
        if (!c.policy_missing) feed.serve(kPolicy, c.blocked ? blocking_policy : held_policy);
        // Nothing newer than the running 1.3.0 reaches a minimum of 9.0.0.
        feed.serve(kFeed, release(c.blocked ? "1.4.0" : "1.3.0"));
        if (c.feed_fails) feed.set_status(kFeed, 500);
        Updating t(feed, keys, c.blocked);
        auto app = t.handle();
        if (c.age) t.last_checked(now - *c.age);
        const auto policy_before = feed.count(kPolicy);
        const auto feed_before = feed.count(kFeed);

        for (int i = 0; i < c.steps; ++i) {
            // A step that is not due never waits for the cycle lock.
            std::optional<base::Semaphore::Permit> held;
            if (c.fetches == 0) held.emplace(app.state<Enforcement>().cycle_lock.acquire());
            // On a worker, while this thread serves the window work it posts.
            auto step = std::async(std::launch::async, [&] { return check_and_download(app, c.trigger); });
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (step.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
                app.turn_loop_for(5ms);
            ASSERT_EQ(step.wait_for(0ms), std::future_status::ready);
            auto result = step.get();
            if (c.error) {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), *c.error);
            } else {
                EXPECT_TRUE(result) << result.error();
            }
        }
        EXPECT_EQ(feed.count(kPolicy) - policy_before, static_cast<std::size_t>(c.fetches));
        EXPECT_EQ(feed.count(kFeed) - feed_before, static_cast<std::size_t>(c.fetches));
        const auto shown = snapshot(app);
        EXPECT_EQ(shown.error, c.shown);
        EXPECT_EQ(shown.phase, c.phase);
        const auto reports = t.queued(Reason::no_eligible_update);
        ASSERT_EQ(reports.size(), c.no_eligible_reports);
        for (const auto& report : reports) {
            EXPECT_EQ(report.mode, "mandatory");
            EXPECT_EQ(report.channel, "stable");
            EXPECT_EQ(report.stage, update_telemetry::Stage::check);
            EXPECT_EQ(report.target_version, std::nullopt);
        }
    }
}

// Two scheduled steps that meet, both due when they start: they share one
// policy request, and the one that takes the cycle lock second finds the
// check done and fetches no feed.
TEST_F(CheckAndDownload, ScheduledStepsThatMeetCheckTheFeedOnce) {
    feed.serve(kPolicy, keys.envelope(policy_text(3, "\"1.0.0\"")));
    feed.serve(kFeed, release("1.3.0"));
    feed.hold(kPolicy);
    Updating t(feed, keys, /*blocked=*/false);
    auto app = t.handle();
    t.last_checked(now - 2h);
    auto first = std::async(std::launch::async, [app] { return check_and_download(app, Trigger::scheduled); });
    for (int i = 0; i < 2000 && feed.count(kPolicy) == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(feed.count(kPolicy), 1u);
    auto second = std::async(std::launch::async, [app] { return check_and_download(app, Trigger::scheduled); });
    // The second one found the check due and waits for the first's policy.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
    feed.release(kPolicy);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(feed.count(kPolicy), 1u);
    EXPECT_EQ(feed.count(kFeed), 1u);
}

// The check thread on a manual clock of its own, its passes watched through
// the background-check hook.
class Background : public CheckAndDownload {
protected:
    void SetUp() override {
        CheckAndDownload::SetUp();
        set_background_check_for_testing([this](Trigger trigger) {
            std::lock_guard lock(mutex);
            triggers.push_back(trigger);
        });
    }
    void TearDown() override {
        set_background_check_for_testing({});
        CheckAndDownload::TearDown();
    }
    std::size_t started() {
        std::lock_guard lock(mutex);
        return triggers.size();
    }
    // Moves 5 s on once the thread sleeps, and waits until it sleeps again.
    void tick() {
        clock.await_waiters(1);
        const auto begun = clock.waits_begun();
        clock.advance(5s);
        while (clock.waits_begun() == begun) std::this_thread::sleep_for(1ms);
        clock.await_waiters(1);
    }

    base::ManualClock clock;
    std::mutex mutex;
    std::vector<Trigger> triggers;
};

TEST_F(Background, TheCheckThreadChecksAtOnceThenWhenDueAndNeverWhileInstalling) {
    Updating t(feed, keys, /*blocked=*/true);
    std::jthread loop([this, weak = std::weak_ptr<shell::AppCore>(t.handle().core())](std::stop_token stop) {
        run_check_loop(weak, clock, stop);
    });
    // The first pass runs at once: no check was ever made.
    clock.await_waiters(1);
    EXPECT_EQ(started(), 1u);

    // Blocked, a check is due every 300 s.
    t.last_checked(now);
    base::set_wall_time(now + 295s);
    tick();
    EXPECT_EQ(started(), 1u);
    base::set_wall_time(now + 300s);
    tick();
    EXPECT_EQ(started(), 2u);

    // While an installation runs nothing is due.
    (*t.updates().state().lock())->installing = true;
    base::set_wall_time(now + 3h);
    tick();
    tick();
    EXPECT_EQ(started(), 2u);
    for (auto trigger : triggers) EXPECT_EQ(trigger, Trigger::scheduled);
    loop.request_stop();
}

TEST_F(Background, StartListensForWakesOnlyWithUpdates) {
    for (bool updates : {false, true}) {
        SCOPED_TRACE(updates ? "with updates" : "without updates");
        Updating t(feed, keys, /*blocked=*/false, updates);
        // Not due: the check thread's first pass has nothing to do.
        t.last_checked(now - 1min);
        start(t.handle());
        EXPECT_EQ(t.harness.desktop->wake().listeners(), updates ? 1u : 0u);
        t.harness.desktop->wake().wake();
        const std::size_t expected = updates ? 1 : 0;
        for (int i = 0; i < 400 && started() < expected; ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(started(), expected);
        {
            std::lock_guard lock(mutex);
            triggers.clear();
        }
    }
}

// A wake from sleep through the real step: a minute after an hourly check
// nothing is fetched; three hours later one check runs.
TEST_F(CheckAndDownload, AWakeChecksOnlyWhenACheckIsDue) {
    feed.serve(kPolicy, keys.envelope(policy_text(3, "\"1.0.0\"")));
    feed.serve(kFeed, release("1.3.0"));
    Updating t(feed, keys, /*blocked=*/false);
    t.last_checked(now - 1h);
    base::set_wall_time(now - 1h + 1min);
    observe_wakes(t.handle());

    t.harness.desktop->wake().wake();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(feed.count(kPolicy), 0u);
    EXPECT_EQ(feed.count(kFeed), 0u);

    base::set_wall_time(now + 2h);
    // Through the control socket, as the desktop reports it.
    EXPECT_EQ(headless::handle_control_line(*t.harness.desktop, R"({"op":"wake"})"), R"({"ok":null})");
    for (int i = 0; i < 3000 && feed.count(kFeed) == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(feed.count(kPolicy), 1u);
    EXPECT_EQ(feed.count(kFeed), 1u);
    EXPECT_EQ(snapshot(t.handle()).last_checked_at, epoch_millis(now + 2h));
}

}  // namespace
}  // namespace wynd::update_enforcement
