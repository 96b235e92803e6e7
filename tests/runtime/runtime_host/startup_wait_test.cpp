// The start-up wait on the manual clock: each poll is one turn; the driver
// below moves time only while the wait is blocked, and hands over replies at
// exact instants.
#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "main/runtime/boot_panel_observer.hpp"
#include "observation/app_windows/titled_apps.hpp"
#include "runtime/host.hpp"
#include "runtime/refusal.hpp"
#include "runtime/runtime_host/support/fake_runtime.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeRuntime;
using testing_support::ManualTime;

const std::string WAIT_TOKEN(32, 'k');

Reply ready_reply(std::string url, std::string token, nlohmann::ordered_json migration = nullptr,
                  std::optional<app_windows::TitledApps> apps = std::nullopt) {
    return Reply{ReplyKind::ready, ReadyReply{{std::move(url), std::move(token)}, std::move(migration), std::move(apps)}};
}

// Runs PendingHost::wait on a thread and steps it through time.
class StartupDriver {
public:
    StartupDriver(ManualTime& time, FakeRuntime& runtime) : time_(time), runtime_(runtime) {
        start_ = time_.clock.now();
        result_ = std::async(std::launch::async, [this, host = runtime_.take()]() mutable {
            return PendingHost(std::move(*host)).wait([this](bool upgrading) {
                std::lock_guard lock(mutex_);
                ++turns_;
                flags_.push_back(upgrading);
                turned_.notify_all();
            });
        });
    }

    // Seconds since the wait began.
    double elapsed() const { return std::chrono::duration<double>(time_.clock.now() - start_).count(); }

    bool done() { return result_.wait_for(0s) == std::future_status::ready; }

    // Moves time in poll-sized steps until `at` after the start, or until the
    // wait ends.
    void advance_to(std::chrono::milliseconds at) {
        // Whole poll steps: a shorter one would not end the wait's poll.
        while (!done() && time_.clock.now() - start_ < at) step_with([&] { time_.clock.advance(33ms); });
    }

    void deliver(Reply reply) {
        step_with([&] { runtime_.reply(std::move(reply)); });
    }

    Result<Host> result() { return result_.get(); }
    std::vector<bool> flags() {
        std::lock_guard lock(mutex_);
        return flags_;
    }

private:
    // Does `act` while the wait is blocked, then waits for the turn to end
    // (or the wait to finish).
    template <class F>
    void step_with(F act) {
        if (done()) return;
        await_blocked();
        std::size_t before;
        {
            std::lock_guard lock(mutex_);
            before = turns_;
        }
        act();
        std::unique_lock lock(mutex_);
        while (turns_ == before) {
            lock.unlock();
            if (done()) return;
            lock.lock();
            turned_.wait_for(lock, 1ms);
        }
    }

    void await_blocked() {
        while (!done() && time_.clock.waiters() < 1) std::this_thread::sleep_for(50us);
    }

    ManualTime& time_;
    FakeRuntime& runtime_;
    base::Clock::time_point start_;
    std::future<Result<Host>> result_;
    std::mutex mutex_;
    std::condition_variable turned_;
    std::size_t turns_ = 0;
    std::vector<bool> flags_;
};

class StartupWait : public ::testing::Test {
protected:
    ManualTime time;
    FakeRuntime runtime;
};

TEST_F(StartupWait, ReadyFillsTheConnectionMigrationAndFilter) {
    app_windows::set_titled_apps(app_windows::TitledApps{{"old"}, false});
    StartupDriver driver(time, runtime);
    driver.advance_to(1s);
    driver.deliver(ready_reply("http://127.0.0.1:41234", WAIT_TOKEN, {{"from", "x"}}));
    auto host = driver.result();
    ASSERT_TRUE(host) << host.error();
    EXPECT_EQ(host->connection(), (RuntimeConnection{"http://127.0.0.1:41234", WAIT_TOKEN}));
    EXPECT_EQ(host->migration(), nlohmann::ordered_json({{"from", "x"}}));
    EXPECT_FALSE(app_windows::titled_apps()) << "an absent filter clears the old one";
}

struct ReadyCheck {
    const char* name;
    std::string url;
    std::string token;
    std::optional<std::string> error;
};

class ReadyChecks : public ::testing::TestWithParam<ReadyCheck> {};

TEST_P(ReadyChecks, ValidatesTheAddress) {
    const auto& c = GetParam();
    ManualTime time;
    FakeRuntime runtime;
    app_windows::set_titled_apps(app_windows::TitledApps{{"kept"}, false});
    pid_t pid = runtime.pid;
    runtime.reply(ready_reply(c.url, c.token, nullptr, app_windows::TitledApps{{"new"}, true}));
    auto host = PendingHost(*runtime.take()).wait({});
    if (!c.error) {
        ASSERT_TRUE(host) << host.error();
        EXPECT_EQ(app_windows::titled_apps()->bundle_ids, std::set<std::string>{"new"});
        return;
    }
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), *c.error);
    EXPECT_EQ(app_windows::titled_apps()->bundle_ids, std::set<std::string>{"kept"})
        << "the filter is not handed on after a refused ready";
    EXPECT_FALSE(testing_support::process_alive(pid)) << "a refused runtime is killed";
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ReadyChecks,
    ::testing::Values(ReadyCheck{"loopback_32_byte_token", "http://127.0.0.1:41234", WAIT_TOKEN, std::nullopt},
                    ReadyCheck{"with_path", "http://127.0.0.1:41234/api", WAIT_TOKEN, std::nullopt},
                    ReadyCheck{"token_31_bytes", "http://127.0.0.1:41234", std::string(31, 'k'),
                               "Invalid runtime connection."},
                    ReadyCheck{"https", "https://127.0.0.1:41234", WAIT_TOKEN, "Invalid runtime connection."},
                    ReadyCheck{"localhost", "http://localhost:41234", WAIT_TOKEN, "Invalid runtime connection."},
                    ReadyCheck{"other_loopback", "http://127.0.0.2:41234", WAIT_TOKEN, "Invalid runtime connection."},
                    ReadyCheck{"plain_words", "plain words here", WAIT_TOKEN, "Invalid runtime address."}),
    [](const ::testing::TestParamInfo<ReadyCheck>& info) { return std::string(info.param.name); });

TEST_F(StartupWait, FailedGivesItsMessageUnchangedAndTheFirstRefusalStays) {
    newer_store::Refusal first{newer_store::SavedBy{"9.0.0", "beta"}, "/a", std::nullopt, "9.0"};
    runtime.reply(Reply{ReplyKind::failed, FailedReply{"  Exactly this. ", first}});
    auto host = PendingHost(*runtime.take()).wait({});
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "  Exactly this. ");

    FakeRuntime again;
    newer_store::Refusal second{newer_store::SavedBy{"10.0.0", "stable"}, std::nullopt, std::nullopt, "10.0"};
    again.reply(Reply{ReplyKind::failed, FailedReply{"Second.", second}});
    auto other = PendingHost(*again.take()).wait({});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Second.");
    ASSERT_TRUE(newer_store::refused());
    EXPECT_EQ(newer_store::refused()->saved_by->version, "9.0.0");
}

TEST_F(StartupWait, UpgradingLiftsTheDeadline) {
    StartupDriver driver(time, runtime);
    driver.advance_to(19s);
    driver.deliver(Reply{ReplyKind::upgrading, {}});
    driver.advance_to(90s);
    EXPECT_FALSE(driver.done());
    driver.deliver(ready_reply("http://127.0.0.1:1", WAIT_TOKEN));
    EXPECT_TRUE(driver.result());
}

TEST_F(StartupWait, UpgradedRearmsTheDeadline) {
    StartupDriver driver(time, runtime);
    driver.advance_to(1s);
    driver.deliver(Reply{ReplyKind::upgrading, {}});
    driver.advance_to(50s);
    driver.deliver(Reply{ReplyKind::upgraded, {}});
    driver.advance_to(69s);
    EXPECT_FALSE(driver.done()) << "20 s from the upgraded line have not passed";
    driver.advance_to(71s);
    auto host = driver.result();
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "The runtime did not become ready. Run mise run setup and restart Wynd.");
    EXPECT_GE(driver.elapsed(), 70.0);
}

TEST_F(StartupWait, SilenceFailsAt20SecondsWithTheNotReadyText) {
    StartupDriver driver(time, runtime);
    driver.advance_to(19900ms);
    EXPECT_FALSE(driver.done());
    driver.advance_to(21s);
    auto host = driver.result();
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "The runtime did not become ready. Run mise run setup and restart Wynd.");
    EXPECT_NEAR(driver.elapsed(), 20.0, 0.04);
}

TEST(StartupWaitText, NotReadyNamesTheLogWhenThereIsOne) {
    EXPECT_EQ(not_ready(std::filesystem::path("/x/runtime.log")),
              "Wynd's runtime stopped while starting. Its log is at /x/runtime.log.");
    EXPECT_EQ(not_ready(std::nullopt), "The runtime did not become ready. Run mise run setup and restart Wynd.");
}

TEST_F(StartupWait, ADisconnectedChannelFailsWithinOnePoll) {
    StartupDriver driver(time, runtime);
    driver.advance_to(2s);
    runtime.disconnect();
    driver.advance_to(2033ms);
    ASSERT_TRUE(driver.done());
    auto host = driver.result();
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "The runtime did not become ready. Run mise run setup and restart Wynd.");
}

TEST_F(StartupWait, OtherRepliesEndTheWaitAsNotReady) {
    runtime.reply(ReplyKind::busy);
    auto host = PendingHost(*runtime.take()).wait({});
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), "The runtime did not become ready. Run mise run setup and restart Wynd.");
}

TEST_F(StartupWait, ProgressReportsTheUpgradingFlag) {
    StartupDriver driver(time, runtime);
    driver.deliver(Reply{ReplyKind::upgrading, {}});
    driver.deliver(Reply{ReplyKind::rotating, {}});
    driver.deliver(Reply{ReplyKind::upgrading, {}});
    driver.deliver(Reply{ReplyKind::upgraded, {}});
    driver.deliver(ready_reply("http://127.0.0.1:1", WAIT_TOKEN));
    ASSERT_TRUE(driver.result());
    EXPECT_EQ(driver.flags(), (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace wynd

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeRuntime;
using testing_support::ManualTime;

// The boot waiter's panel observer driven by a real wait.
class BootPanel : public ::testing::Test {
protected:
    ManualTime time;
    FakeRuntime runtime;
    std::mutex mutex;
    std::vector<bool> requests;  // the upgrading flag of each panel request
    std::vector<double> at;      // seconds since the start, per request

    std::vector<bool> requested() {
        std::lock_guard lock(mutex);
        return requests;
    }
};

TEST_F(BootPanel, ShowsStartingAt5sThenFollowsTheFlag) {
    auto start = time.clock.now();
    auto observer = std::make_shared<BootPanelObserver>([&](bool upgrading) {
        std::lock_guard lock(mutex);
        requests.push_back(upgrading);
        at.push_back(std::chrono::duration<double>(time.clock.now() - start).count());
    });
    auto host = runtime.take();
    std::atomic<int> turns{0};
    auto result = std::async(std::launch::async, [&, host = std::move(host)]() mutable {
        return PendingHost(std::move(*host)).wait([&](bool upgrading) {
            (*observer)(upgrading);
            ++turns;
        });
    });
    auto step = [&](auto act) {
        while (time.clock.waiters() < 1) std::this_thread::sleep_for(50us);
        int before = turns.load();
        act();
        while (turns.load() == before && result.wait_for(0s) != std::future_status::ready)
            std::this_thread::sleep_for(50us);
    };
    auto advance_to = [&](std::chrono::milliseconds t) {
        while (time.clock.now() - start < t) step([&] { time.clock.advance(33ms); });
    };
    advance_to(4950ms);
    EXPECT_TRUE(requested().empty());
    advance_to(5100ms);
    EXPECT_EQ(requested(), std::vector<bool>{false});
    EXPECT_NEAR(at[0], 5.0, 0.04);
    advance_to(6s);
    step([&] { runtime.reply(ReplyKind::upgrading); });
    EXPECT_EQ(requested(), (std::vector<bool>{false, true}));
    advance_to(8s);
    step([&] { runtime.reply(ReplyKind::rotating); });
    EXPECT_EQ(requested(), (std::vector<bool>{false, true, false}));
    step([&] { runtime.reply(Reply{ReplyKind::ready, ReadyReply{{"http://127.0.0.1:9", std::string(32, 'x')}, nullptr, {}}}); });
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(observer->ever_shown());
}

TEST_F(BootPanel, AReadyWithin5sNeverShowsIt) {
    bool shown = false;
    BootPanelObserver observer([&](bool) { shown = true; });
    time.clock.advance(4900ms);
    observer(false);
    observer(true);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(observer.ever_shown());
}

}  // namespace
}  // namespace wynd
