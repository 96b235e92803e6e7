// The shared update state: when a scheduled check is due, what retiring an
// offer clears and whom it wakes, the guards that tell current work from
// stale work, and how each answers once the state lock is unusable.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "backends/headless/headless.hpp"
#include "base/clock.hpp"
#include "common/headless_app.hpp"
#include "shell/app.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

Environment test_environment() {
    Environment environment;
    environment.registry = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object());
    environment.build_channel = "stable";
    environment.running_version = "1.3.0";
    return environment;
}

struct WallTime {
    explicit WallTime(system_clock::time_point at) { base::set_wall_time(at); }
    ~WallTime() { base::set_wall_time(std::nullopt); }
};

class UpdateStateTest : public ::testing::Test {
protected:
    UpdateStateTest() {
        harness_.start_app();
        app().manage<Updates>(updates);
    }
    shell::AppHandle app() const { return *harness_.app; }

    Updates updates = Updates::with_preference({"stable", false, false}, test_environment());
    testing::HeadlessApp harness_;
};

TEST_F(UpdateStateTest, CheckDue) {
    const auto start = system_clock::time_point(std::chrono::seconds(1'700'000'000));
    struct Case {
        const char* name;
        std::optional<system_clock::time_point> last_check;
        system_clock::time_point now;
        bool installing = false;
        bool poisoned = false;
        bool due;
    };
    const Case cases[] = {
        {"no check yet", std::nullopt, start, false, false, true},
        {"3,599 s after the last check", start, start + 3599s, false, false, false},
        {"3,599.999999999 s after", start, start + 3600s - 1ns, false, false, false},
        {"3,600 s after", start, start + 3600s, false, false, true},
        {"the clock went backwards", start, start - 7200s, false, false, false},
        {"no check yet, but installing", std::nullopt, start, true, false, false},
        {"long after, but installing", start, start + 86400s, true, false, false},
        {"an unusable state lock", std::nullopt, start, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = Updates::with_preference({"stable", false, false}, test_environment());
        {
            auto state = fresh.state().lock();
            (*state)->last_check = c.last_check;
            (*state)->installing = c.installing;
        }
        if (c.poisoned) fresh.state().poison();
        testing::HeadlessApp application;
        ASSERT_NO_THROW(application.start_app());
        application.app->manage<Updates>(fresh);
        WallTime wall(c.now);
        EXPECT_EQ(check_due(*application.app, 3600s), c.due);
    }
}

TEST_F(UpdateStateTest, RetiringTheOfferClearsWhatIsBoundToItAndWakesEveryWatcher) {
    const auto token = std::make_shared<const InstallToken>();
    std::uint64_t ticket = 0;
    {
        auto state = updates.state().lock();
        auto& held = **state;
        held.offer = ReleaseRecord{"1.4.0", "notes", std::nullopt, "https://u/a.tar.gz", "sig"};
        held.offer_check = 3;
        held.check_counter = 3;
        ticket = held.check_counter;
        held.staged = StagedUpdate{"1.4.0", nullptr};
        held.install_request = InstallRequest{token, true};
        held.withdrawn_version = "1.4.0";
        held.last_check = system_clock::now();
    }
    const auto before = updates.generation();
    std::optional<std::uint64_t> woken[2];
    std::thread watchers[2];
    for (int i = 0; i < 2; ++i) {
        auto receiver = updates.subscribe_generation();
        watchers[i] = std::thread([receiver, &woken, i]() mutable {
            if (auto moved = receiver.changed_for(30s)) woken[i] = *moved;
        });
    }
    {
        auto state = updates.state().lock();
        updates.retire_offer(**state);
    }
    for (auto& watcher : watchers) watcher.join();
    EXPECT_EQ(woken[0], before + 1);
    EXPECT_EQ(woken[1], before + 1);
    EXPECT_EQ(updates.generation(), before + 1);

    auto state = updates.state().lock();
    const auto& held = **state;
    EXPECT_NE(held.check_counter, ticket) << "a ticket taken before the retirement still looks current";
    EXPECT_FALSE(held.offer);
    EXPECT_FALSE(held.offer_check);
    EXPECT_FALSE(held.staged);
    EXPECT_FALSE(held.install_request);
    EXPECT_FALSE(held.withdrawn_version);
    EXPECT_TRUE(held.last_check) << "scheduled checks are still timed from the last one";
    EXPECT_EQ(held.preference.selected, "stable");
}

TEST_F(UpdateStateTest, GuardsRunOnlyForCurrentWork) {
    {
        auto state = updates.state().lock();
        (*state)->offer = ReleaseRecord{"1.4.0", std::nullopt, std::nullopt, "https://u/a", "s"};
        (*state)->offer_check = 7;
    }
    int runs = 0;
    auto count = [&runs](UpdateState&) { ++runs; };

    // The same version on offer, found by a later check: the older
    // candidate's failure is no longer reported.
    EXPECT_FALSE(updates.while_candidate_current(6, count));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(updates.while_candidate_current(7, count));
    EXPECT_EQ(runs, 1);

    const auto generation = updates.generation();
    updates.while_feed_selected(generation, count);
    while_feed_selected(app(), generation, count);
    EXPECT_EQ(runs, 3);
    {
        auto state = updates.state().lock();
        updates.retire_offer(**state);
    }
    updates.while_feed_selected(generation, count);
    while_feed_selected(app(), generation, count);
    EXPECT_FALSE(updates.while_candidate_current(7, count)) << "no offer after the retirement";
    EXPECT_EQ(runs, 3);

    const auto first = std::make_shared<const InstallToken>();
    const auto second = std::make_shared<const InstallToken>();
    EXPECT_FALSE(updates.request_is_pending(first));
    (*updates.state().lock())->install_request = InstallRequest{first, false};
    EXPECT_TRUE(updates.request_is_pending(first));
    (*updates.state().lock())->install_request = InstallRequest{second, true};
    EXPECT_FALSE(updates.request_is_pending(first)) << "a replaced request still counts as pending";
    EXPECT_TRUE(updates.request_is_pending(second));

    updates.state().poison();
    EXPECT_FALSE(updates.request_is_pending(second));
    EXPECT_FALSE(updates.while_candidate_current(7, count));
    updates.while_feed_selected(updates.generation(), count);
    EXPECT_EQ(runs, 3);
}

TEST_F(UpdateStateTest, TheDownloadLockCanBeTriedWithoutWaiting) {
    auto held = updates.try_download_lock();
    ASSERT_TRUE(held);
    std::optional<bool> free_elsewhere;
    std::thread([&] { free_elsewhere = updates.try_download_lock().has_value(); }).join();
    EXPECT_EQ(free_elsewhere, false);
    held.reset();
    EXPECT_TRUE(updates.try_download_lock());
}

}  // namespace
}  // namespace wynd::updater
