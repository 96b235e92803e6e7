// The release-grants state on a headless application: the change rules, what
// the updater is told, account changes, the generation race, the publish
// payload and the refresher's timing on a manual clock.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/headless_app.hpp"
#include "permissions/desktop_capabilities/router.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/refresh.hpp"
#include "updates/release_grants/state.hpp"

namespace wynd::release_grants {
namespace {

using namespace std::chrono_literals;
using updater::NightlyEligibility;
constexpr auto GRANTED = NightlyEligibility::granted;
constexpr auto NOT_GRANTED = NightlyEligibility::not_granted;
constexpr auto UNDECIDED = NightlyEligibility::undecided;

class ReleaseGrantsState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(harness.start_app());
        app().manage<ReleaseGrants>();
        grants().tell_updater = [this](const shell::AppHandle&, NightlyEligibility told) {
            std::lock_guard lock(told_lock);
            updater_told.push_back(told);
        };
    }

    shell::AppHandle app() { return *harness.app; }
    ReleaseGrants& grants() { return app().state<ReleaseGrants>(); }

    std::vector<NightlyEligibility> take_told() {
        std::lock_guard lock(told_lock);
        return std::exchange(updater_told, {});
    }
    std::size_t told_count() {
        std::lock_guard lock(told_lock);
        return updater_told.size();
    }

    Settled settle(Observation next) { return grants().settle(grants().generation(), std::move(next), app()); }

    testing::HeadlessApp harness;
    std::mutex told_lock;
    std::vector<NightlyEligibility> updater_told;
};

TEST_F(ReleaseGrantsState, FreshStartHasNoGrantsAndIsUncertain) {
    EXPECT_EQ(current(app()), Grants{});
    EXPECT_TRUE(uncertain(app()));
}

TEST_F(ReleaseGrantsState, ChangeRulesAndWhatTheUpdaterIsTold) {
    struct Step {
        Observation answer;
        bool changed;
        std::vector<NightlyEligibility> told;
        Grants in_force;
    };
    const Grants nightly_ui{true, false, true};
    const Grants no_nightly{false, false, true};
    const Step steps[] = {
        {Observation::confirmed("a", nightly_ui), true, {GRANTED}, nightly_ui},
        // The same answer again: no change, and the updater hears nothing.
        {Observation::confirmed("a", nightly_ui), false, {}, nightly_ui},
        {Observation::confirmed("a", no_nightly), true, {NOT_GRANTED}, no_nightly},
        // Repeated without Nightly: unchanged, but "not granted" every time.
        {Observation::confirmed("a", no_nightly), false, {NOT_GRANTED}, no_nightly},
        {Observation::confirmed("b", no_nightly), true, {NOT_GRANTED}, no_nightly},
        {Observation::uncertain(), true, {UNDECIDED}, {}},
        // Uncertain after uncertain still counts as a change.
        {Observation::uncertain(), true, {UNDECIDED}, {}},
        {Observation::signed_out(), true, {NOT_GRANTED}, {}},
        {Observation::signed_out(), false, {NOT_GRANTED}, {}},
        {Observation::confirmed("a", nightly_ui), true, {GRANTED}, nightly_ui},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index++);
        auto settled = settle(step.answer);
        EXPECT_EQ(settled.changed, step.changed);
        EXPECT_EQ(settled.grants, step.in_force);
        EXPECT_EQ(settled.generation, 0u);
        EXPECT_EQ(take_told(), step.told);
        EXPECT_EQ(current(app()), step.in_force);
    }
}

TEST_F(ReleaseGrantsState, AccountChanges) {
    // First report after start: no new generation, nothing to publish.
    EXPECT_FALSE(grants().account_changed("a", app()));
    EXPECT_EQ(grants().generation(), 0u);
    EXPECT_TRUE(take_told().empty());

    settle(Observation::confirmed("a", {true, true, true}));
    take_told();
    // The same account again keeps the confirmed grants.
    EXPECT_FALSE(grants().account_changed("a", app()));
    EXPECT_EQ(current(app()), (Grants{true, true, true}));

    // Another account: new generation, uncertain, the updater undecided.
    EXPECT_TRUE(grants().account_changed("b", app()));
    EXPECT_EQ(grants().generation(), 1u);
    EXPECT_TRUE(uncertain(app()));
    EXPECT_EQ(take_told(), std::vector{UNDECIDED});

    // Signed out: new generation, signed out, not granted.
    EXPECT_TRUE(grants().account_changed(std::nullopt, app()));
    EXPECT_EQ(grants().generation(), 2u);
    EXPECT_FALSE(uncertain(app()));
    EXPECT_EQ(current(app()), Grants{});
    EXPECT_EQ(take_told(), std::vector{NOT_GRANTED});

    // The first report after a sign-out: uncertain again, same generation.
    EXPECT_FALSE(grants().account_changed("c", app()));
    EXPECT_EQ(grants().generation(), 2u);
    EXPECT_TRUE(uncertain(app()));
    EXPECT_TRUE(take_told().empty());
    EXPECT_EQ(grants().state.lock().value()->account, "c");
}

TEST_F(ReleaseGrantsState, AnAnswerAskedBeforeAnAccountChangeIsDropped) {
    grants().account_changed("a", app());
    const auto seen = grants().generation();
    // Account B arrives while the answer for A is on its way.
    grants().account_changed("b", app());
    take_told();
    auto late = grants().settle(seen, Observation::confirmed("a", {true, true, true}), app());
    EXPECT_FALSE(late.changed);
    EXPECT_EQ(late.generation, seen + 1);
    EXPECT_EQ(late.grants, Grants{});
    EXPECT_TRUE(uncertain(app()));
    EXPECT_TRUE(take_told().empty());

    // A result of the older generation confirms nothing; one of the current does.
    EXPECT_EQ(confirm(app(), RefreshResult{seen, {true, true, true}}), Grants{});
    EXPECT_EQ(confirm(app(), RefreshResult{seen + 1, {true, false, false}}), (Grants{true, false, false}));
}

TEST_F(ReleaseGrantsState, TheRuntimesAccountReportArrivesThroughTheRouter) {
    using desktop_capabilities::Operation;
    // Each report is read the way the runtime's line is; false when refused.
    auto report = [&](nlohmann::ordered_json members) {
        members["operation"] = "releaseGrants.accountChanged";
        auto read = base::json::parse_tracked(members.dump());
        auto operation = Operation::read(*read);
        if (!operation) return false;
        desktop_capabilities::from_runtime(app(), "r1", std::move(*operation));
        return true;
    };
    EXPECT_TRUE(report({{"account", "a"}}));
    EXPECT_EQ(grants().state.lock().value()->account, "a");
    EXPECT_FALSE(report({{"account", 5}}));  // not a text: the line is refused, nothing changes
    EXPECT_EQ(grants().generation(), 0u);
    EXPECT_TRUE(report({{"account", nullptr}}));
    EXPECT_EQ(grants().generation(), 1u);
    EXPECT_EQ(grants().state.lock().value()->account, std::nullopt);
    EXPECT_TRUE(report(nlohmann::ordered_json::object()));  // absent: signed out as well
    EXPECT_EQ(grants().generation(), 2u);
    EXPECT_EQ(take_told(), (std::vector{NOT_GRANTED, NOT_GRANTED}));
}

TEST_F(ReleaseGrantsState, UnusableLockReadsAsNoGrants) {
    settle(Observation::confirmed("a", {true, true, true}));
    grants().state.poison();
    EXPECT_EQ(current(app()), Grants{});
    EXPECT_TRUE(uncertain(app()));
    EXPECT_EQ(confirm(app(), RefreshResult{0, {true, true, true}}), Grants{});
}

TEST_F(ReleaseGrantsState, PublishSendsTheGrantsInForceToListeningPages) {
    shell::WindowConfig config;
    config.label = "window";
    config.url = app().page_url("/index.html");
    ASSERT_TRUE(app().create_window(std::move(config)));
    auto listening = std::async(std::launch::async, [this] {
        return harness.desktop->invoke("window", "", "shell:event|listen",
                               shell::Json{{"event", std::string(EVENT)}, {"handler", 1}});
    });
    while (listening.wait_for(0ms) != std::future_status::ready) app().turn_loop_for(10ms);
    auto listened = listening.get();
    ASSERT_TRUE(listened) << listened.error();
    harness.desktop->take_evaluations("window");

    settle(Observation::confirmed("a", {true, false, true}));
    publish(app());
    app().turn_loop_for(20ms);
    auto seen = harness.desktop->take_evaluations("window");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (shell::Json{{"event", std::string(EVENT)},
                                    {"payload", {{"nightly", true}, {"developerMenu", false}, {"alphaUi", true}}}}));

    // A sign-out publishes all false.
    ASSERT_TRUE(grants().account_changed(std::nullopt, app()));
    publish(app());
    app().turn_loop_for(20ms);
    seen = harness.desktop->take_evaluations("window");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["payload"], (shell::Json{{"nightly", false}, {"developerMenu", false}, {"alphaUi", false}}));
}

// Without a runtime every attempt settles "uncertain", which the updater
// hears as "undecided": one word per attempt.
TEST_F(ReleaseGrantsState, RefresherMakesFourAttemptsThirtyOneHundredTwentySixHundredSecondsApart) {
    base::ManualClock clock;
    std::thread refresher([&] { run_refresher(app().core(), clock); });
    // Waits (in real time) until `n` attempts were made and the thread sleeps
    // again on the clock.
    auto attempts_reach = [&](std::size_t n) {
        for (int i = 0; i < 5000 && told_count() < n; ++i) std::this_thread::sleep_for(1ms);
        return told_count();
    };
    auto no_attempt_after = [&](std::chrono::seconds step) {
        clock.advance(step);
        std::this_thread::sleep_for(30ms);
        return told_count();
    };
    EXPECT_EQ(attempts_reach(1), 1u);  // at once
    clock.await_waiters(1);
    EXPECT_EQ(no_attempt_after(29s), 1u);
    clock.advance(1s);
    EXPECT_EQ(attempts_reach(2), 2u);
    clock.await_waiters(1);
    EXPECT_EQ(no_attempt_after(119s), 2u);
    clock.advance(1s);
    EXPECT_EQ(attempts_reach(3), 3u);
    clock.await_waiters(1);
    EXPECT_EQ(no_attempt_after(599s), 3u);
    clock.advance(1s);
    refresher.join();  // the fourth attempt ends the thread
    EXPECT_EQ(take_told(), (std::vector{UNDECIDED, UNDECIDED, UNDECIDED, UNDECIDED}));
}

TEST_F(ReleaseGrantsState, RefresherEndsWithTheApplication) {
    base::ManualClock clock;
    std::weak_ptr<shell::AppCore> gone;  // an application that has ended
    std::thread refresher([&] { run_refresher(gone, clock); });
    clock.advance(0s);
    refresher.join();
    EXPECT_EQ(told_count(), 0u);
}

}  // namespace
}  // namespace wynd::release_grants
