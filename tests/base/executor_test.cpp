#include "base/exec/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/exec/channel.hpp"
#include "base/exec/semaphore.hpp"
#include "base/exec/watch.hpp"

namespace wynd::base {
namespace {

using namespace std::chrono_literals;

// Real-time bound for waits that should finish at once; only reached when the
// code under test is broken.
constexpr auto patience = 10s;

TEST(ManualClock, AdvancingWakesASleeperAtItsDeadline) {
    ManualClock clock;
    std::atomic<bool> woke{false};
    std::jthread sleeper([&] {
        clock.sleep_for(20s);
        woke = true;
    });
    clock.await_waiters(1);
    clock.advance(19s);
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(woke);
    clock.advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(ManualClock, StopTokenEndsASleep) {
    ManualClock clock;
    std::jthread sleeper([&](std::stop_token stop) { EXPECT_FALSE(clock.sleep_for(1h, stop)); });
    clock.await_waiters(1);
    sleeper.request_stop();
    sleeper.join();
}

TEST(DefaultClock, ExecutorMadeEarlierFollowsAnInstalledClock) {
    Executor executor({.workers = 1});  // on default_clock(), real time now
    auto clock = std::make_unique<ManualClock>();
    set_default_clock(clock.get());
    Promise<void> fired;
    auto done = fired.future();
    executor.after(20s, [&] { fired.set_value(); });
    clock->await_waiters(1);  // the timer thread now waits on the manual clock
    clock->advance(20s);
    EXPECT_TRUE(done.wait());
    // A clock destroyed while a thread still waits on it ends that wait.
    executor.after(1h, [] {});
    set_default_clock(nullptr);
    clock.reset();
}

// The timer thread sleeps until the earliest deadline and is woken only for
// an earlier one, or when another clock was installed meanwhile.
TEST(DefaultClock, AnInstalledClockIsFollowedThoughAnEarlierTimerWaits) {
    Executor executor({.workers = 1});
    executor.after(1h, [] {});  // the timer thread waits for this, in real time
    std::this_thread::sleep_for(5ms);
    auto clock = std::make_unique<ManualClock>();
    set_default_clock(clock.get());
    Promise<void> fired;
    auto done = fired.future();
    executor.after(20s, [&] { fired.set_value(); });
    for (int i = 0; i < 2000 && clock->waiters() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_GE(clock->waiters(), 1) << "the timer thread still waits in real time";
    clock->advance(20s);
    EXPECT_TRUE(done.wait_for(20s));
    set_default_clock(nullptr);
    clock.reset();
}

class ExecutorOnManualClock : public ::testing::Test {
protected:
    ManualClock clock;
    Executor executor{{.workers = 2, .clock = &clock}};
};

TEST_F(ExecutorOnManualClock, TimerFiresOnlyOnceItsDelayPassed) {
    Promise<int> fired(clock);
    auto future = fired.future();
    executor.after(5s, [&] { fired.set_value(1); });
    clock.advance(4999ms);
    auto early = future.wait_for(0s);
    EXPECT_EQ(early.error(), WaitError::timed_out);
    clock.advance(1ms);
    EXPECT_EQ(future.wait_until(Clock::time_point::max()).value(), 1);
}

TEST_F(ExecutorOnManualClock, CancelledTimerNeverRuns) {
    std::atomic<int> runs{0};
    auto cancelled = executor.after(1s, [&] { ++runs; });
    Promise<void> later(clock);
    auto done = later.future();
    executor.after(2s, [&] { later.set_value(); });
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_FALSE(cancelled.cancel());
    clock.advance(3s);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(cancelled.fired());
}

TEST_F(ExecutorOnManualClock, TimersRunInDeadlineOrder) {
    auto [tx, rx] = unbounded_channel<int>(clock);
    executor.after(3s, [tx = tx]() mutable { (void)tx.send(3); });
    executor.after(1s, [tx = tx]() mutable { (void)tx.send(1); });
    clock.advance(1s);
    EXPECT_EQ(rx.recv(), 1);
    clock.advance(2s);
    EXPECT_EQ(rx.recv(), 3);
}

TEST_F(ExecutorOnManualClock, FutureWaitTimesOutOnTheManualClock) {
    Promise<int> never(clock);
    auto future = never.future();
    std::jthread waiter([&] { EXPECT_EQ(future.wait_for(20s).error(), WaitError::timed_out); });
    clock.await_waiters(2);  // the timer thread and the waiter
    clock.advance(20s);
    waiter.join();
}

TEST(Executor, BlockingPoolDoesNotStarve) {
    // N + 1 blocking tasks that each wait for all the others can only finish
    // when every one of them got a thread.
    Executor executor({.workers = 1});
    constexpr int n = 40;
    std::latch all_running(n + 1);
    std::vector<Future<bool>> results;
    for (int i = 0; i <= n; ++i)
        results.push_back(executor.submit_blocking([&] {
            all_running.arrive_and_wait();
            return true;
        }));
    for (auto& r : results) EXPECT_TRUE(r.wait().value());
    EXPECT_GE(executor.blocking_threads(), static_cast<std::size_t>(n + 1));
}

TEST(Executor, ATimerDueBeforeTheWaitingOnesRunsAtItsOwnTime) {
    Executor executor({.workers = 1});
    for (auto far : {2h, 1h}) executor.after(far, [] {});
    std::this_thread::sleep_for(5ms);  // the timer thread now waits for an hour
    Promise<void> fired;
    auto done = fired.future();
    executor.after(10ms, [&] { fired.set_value(); });
    EXPECT_TRUE(done.wait_for(patience)) << "the timer thread was not woken for the earlier timer";
}

TEST(Executor, IdleBlockingThreadsRetire) {
    Executor executor({.workers = 1, .blocking_idle = 20ms});
    ASSERT_TRUE(executor.submit_blocking([] { return 1; }).wait());
    for (int i = 0; i < 500 && executor.blocking_threads() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(executor.blocking_threads(), 0u);
    EXPECT_EQ(executor.submit_blocking([] { return 2; }).wait().value(), 2);
}

TEST(Executor, ThrowingTaskAbandonsItsFutureAndThePoolGoesOn) {
    Executor executor({.workers = 1});
    auto failed = executor.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(failed.wait().error(), WaitError::abandoned);
    EXPECT_EQ(executor.submit([] { return 5; }).wait().value(), 5);
}

TEST(Executor, ATaskReleasesItsCapturesBeforeItsResultIsSeen) {
    // The waiter that has the result must be the last owner of what it shared
    // with the task: a capture released later on the pool thread (slowly
    // here) may be the last handle to something that must end on the
    // waiter's thread.
    struct SlowRelease {
        std::atomic<bool>* released;
        ~SlowRelease() {
            if (!released) return;
            std::this_thread::sleep_for(50ms);
            released->store(true);
        }
    };
    Executor executor({.workers = 1});
    const std::vector<std::string> pools = {"blocking", "task", "throwing"};
    for (const auto& pool : pools) {
        SCOPED_TRACE(pool);
        std::atomic<bool> released{false};
        auto capture = std::make_shared<SlowRelease>(&released);
        auto task = [capture = std::move(capture), throws = pool == "throwing"]() -> int {
            if (throws) throw std::runtime_error("boom");
            return 7;
        };
        auto result = pool == "blocking" ? executor.submit_blocking(std::move(task)).wait()
                                         : executor.submit(std::move(task)).wait();
        EXPECT_TRUE(released.load());
        if (pool == "throwing") EXPECT_EQ(result.error(), WaitError::abandoned);
        else EXPECT_EQ(result.value(), 7);
    }
}

TEST(Executor, DestructorRunsQueuedTasks) {
    std::atomic<int> runs{0};
    {
        Executor executor({.workers = 1});
        for (int i = 0; i < 100; ++i) executor.spawn([&] { ++runs; });
        executor.spawn_blocking([&] { ++runs; });
    }
    EXPECT_EQ(runs, 101);
}

TEST(Executor, AContinuationHoldsNoWorkerAndRunsOnThePoolWithTheOutcome) {
    // One worker: a continuation that held it while waiting would keep the
    // second task from running.
    Executor executor({.workers = 1});
    EXPECT_EQ(executor.workers(), 1u);
    struct Seen {
        std::string outcome;
        bool on_pool = false;
    };
    struct Case {
        std::string name;
        std::function<void(std::unique_ptr<Promise<int>>&, Future<int>&)> before;  // before when_ready
        std::function<void(std::unique_ptr<Promise<int>>&)> after;                // after the pool was seen free
        std::string expected;
    };
    const Case cases[] = {
        {"set later", nullptr, [](auto& p) { p->set_value(7); }, "7"},
        {"set before", [](auto& p, auto&) { p->set_value(8); }, nullptr, "8"},
        {"dropped later", nullptr, [](auto& p) { p.reset(); }, "abandoned"},
        {"dropped before", [](auto& p, auto&) { p.reset(); }, nullptr, "abandoned"},
        {"taken by a wait", [](auto& p, auto& f) { p->set_value(9), (void)f.wait(); }, nullptr, "taken"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        auto promise = std::make_unique<Promise<int>>();
        auto future = promise->future();
        if (one.before) one.before(promise, future);
        Promise<Seen> seen;
        auto got = seen.future();
        executor.when_ready(std::move(future), [&seen](Future<int>::Outcome outcome) {
            std::string text = outcome ? std::to_string(*outcome)
                               : outcome.error() == WaitError::abandoned ? "abandoned"
                                                                          : "taken";
            seen.set_value(Seen{text, Executor::on_task_pool()});
        });
        EXPECT_EQ(executor.submit([] { return 1; }).wait_for(patience).value(), 1) << "the worker was held";
        if (one.after) one.after(promise);
        auto result = got.wait_for(patience);
        ASSERT_TRUE(result) << "the continuation never ran";
        EXPECT_EQ(result->outcome, one.expected);
        EXPECT_TRUE(result->on_pool);
    }
}

TEST(Future, OnReadyRunsOnceWhereTheValueArrives) {
    Promise<std::string> promise;
    auto future = promise.future();
    std::thread::id ran_on;
    int runs = 0;
    std::string value;
    future.on_ready([&](Future<std::string>::Outcome outcome) {
        ++runs;
        ran_on = std::this_thread::get_id();
        value = outcome.value();
    });
    EXPECT_EQ(runs, 0);
    std::thread setter([&] { EXPECT_TRUE(promise.set_value("first")); });
    const auto setter_id = setter.get_id();
    setter.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ran_on, setter_id);
    EXPECT_EQ(value, "first");
    EXPECT_FALSE(promise.set_value("second"));
    EXPECT_EQ(runs, 1);
}

// ---- Channels ---------------------------------------------------------------

TEST(Channel, BoundedSendBlocksWhileFullAndTrySendReportsFull) {
    auto [tx, rx] = channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.try_send(2));
    EXPECT_EQ(tx.try_send(3).error(), SendError::full);
    std::atomic<bool> sent{false};
    std::jthread sender([&, tx = tx]() mutable {
        EXPECT_TRUE(tx.send(3));
        sent = true;
    });
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(sent);
    EXPECT_EQ(rx.recv(), 1);
    sender.join();
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 3);
}

TEST(Channel, ClosedChannelDrainsThenEnds) {
    auto [tx, rx] = channel<std::string>(4);
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(tx.send("b"));
    tx.close();
    EXPECT_EQ(tx.send("c").error(), SendError::closed);
    EXPECT_EQ(rx.recv(), "a");
    EXPECT_EQ(rx.try_recv().value(), "b");
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.try_recv().error(), RecvError::closed);
}

TEST(Channel, DroppingTheLastSenderOrReceiverCloses) {
    {
        auto [tx, rx] = channel<int>(1);
        { auto moved = std::move(tx); }
        EXPECT_EQ(rx.recv(), std::nullopt);
    }
    {
        auto [tx, rx] = channel<int>(1);
        auto copy = tx;
        { auto moved = std::move(rx); }
        EXPECT_EQ(copy.send(1).error(), SendError::closed);
    }
}

TEST(Channel, EmptyTryRecvAndTimedRecvOnManualClock) {
    ManualClock clock;
    auto [tx, rx] = channel<int>(1, clock);
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    std::jthread waiter([&] { EXPECT_EQ(rx.recv_for(5s).error(), RecvError::timed_out); });
    clock.await_waiters(1);
    clock.advance(5s);
    waiter.join();
}

TEST(Channel, RecvWaitingWhenTheLastSenderDropsSeesTheEnd) {
    auto [tx, rx] = channel<int>(1);
    std::jthread receiver([&] { EXPECT_EQ(rx.recv(), std::nullopt); });
    std::this_thread::sleep_for(5ms);
    { auto gone = std::move(tx); }
    receiver.join();
}

TEST(Rendezvous, SendReturnsOnlyOnceTaken) {
    auto [tx, rx] = rendezvous_channel<int>();
    EXPECT_EQ(tx.try_send(1).error(), SendError::full);  // nobody is waiting
    std::atomic<bool> sent{false};
    std::jthread sender([&, tx = tx]() mutable {
        EXPECT_TRUE(tx.send(7));
        sent = true;
    });
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(sent);
    EXPECT_EQ(rx.recv(), 7);
    sender.join();
    EXPECT_TRUE(sent);
}

TEST(Rendezvous, UntakenValueIsWithdrawnAtTheDeadline) {
    ManualClock clock;
    auto [tx, rx] = rendezvous_channel<int>(clock);
    std::jthread sender([&, tx = tx]() mutable { EXPECT_EQ(tx.send_for(1, 1s).error(), SendError::timed_out); });
    clock.await_waiters(1);
    clock.advance(1s);
    sender.join();
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
}

TEST(Watch, ReceiversSeeTheLatestValueAndWakeOnChange) {
    ManualClock clock;
    auto [tx, rx] = watch_channel<int>(0, clock);
    auto second = tx.subscribe();
    EXPECT_FALSE(rx.has_changed());
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(rx.changed().value(), 2);  // 1 was replaced before it was seen
    EXPECT_FALSE(rx.has_changed());
    EXPECT_EQ(second.borrow_and_update(), 2);

    std::jthread waiter([&] { EXPECT_EQ(rx.changed_for(patience).value(), 3); });
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(tx.send(3));
    waiter.join();

    std::jthread timed([&] { EXPECT_EQ(rx.changed_for(2s).error(), RecvError::timed_out); });
    clock.await_waiters(1);
    clock.advance(2s);
    timed.join();
}

TEST(Watch, WaitForValueAndClose) {
    auto [tx, rx] = watch_channel<std::string>("starting");
    std::jthread waiter([&] {
        auto ready = rx.wait_for_value([](const std::string& s) { return s == "ready"; });
        EXPECT_EQ(ready.value(), "ready");
    });
    ASSERT_TRUE(tx.send("upgrading"));
    ASSERT_TRUE(tx.send("ready"));
    waiter.join();
    tx.close();
    EXPECT_EQ(rx.changed().error(), RecvError::closed);
    EXPECT_EQ(rx.borrow(), "ready");
}

TEST(Semaphore, PermitsComeBackWhenDroppedAndWaitsTimeOut) {
    ManualClock clock;
    Semaphore gate(1, clock);
    auto held = gate.try_acquire();
    ASSERT_TRUE(held);
    EXPECT_FALSE(gate.try_acquire());
    std::jthread late([&] { EXPECT_FALSE(gate.acquire_for(15s)); });
    clock.await_waiters(1);
    clock.advance(15s);
    late.join();
    std::jthread waiter([&] { EXPECT_TRUE(gate.acquire_for(patience)); });
    clock.await_waiters(1);
    held.reset();
    waiter.join();
    EXPECT_EQ(gate.available(), 1u);
}

}  // namespace
}  // namespace wynd::base
