// Admission gates: immediate grants, the bounded FIFO queue, hand-over of a
// freed place, deadlines enforced at the next acquire or release, waiters
// that went away, and the image byte budget.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "runtime/runtime_proxy/image_bytes.hpp"
#include "runtime/runtime_proxy/request_gate.hpp"

namespace wynd::runtime_proxy {
namespace {

using namespace std::chrono_literals;

// One acquire: what it was answered, and the ticket that keeps it waiting.
struct Attempt {
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<RequestPermit>> permit = std::make_shared<std::optional<RequestPermit>>();
    std::shared_ptr<RequestGate::Ticket> ticket;

    bool granted() const { return *answered && permit->has_value(); }
    bool refused() const { return *answered && !permit->has_value(); }
    bool waiting() const { return !*answered; }
};

class GateTest : public ::testing::Test {
protected:
    Attempt acquire(RequestGate& gate, base::Clock::duration wait = 30s) {
        Attempt attempt;
        attempt.ticket = gate.acquire_before(clock.now() + wait, [a = attempt](std::optional<RequestPermit> p) {
            *a.answered = true;
            *a.permit = std::move(p);
        });
        return attempt;
    }

    base::ManualClock clock;
};

TEST_F(GateTest, GrantsUpToCapacityThenQueuesAndHandsAFreedPlaceToTheOldest) {
    RequestGate gate(2, 3, &clock);
    auto a = acquire(gate);
    auto b = acquire(gate);
    ASSERT_TRUE(a.granted());
    ASSERT_TRUE(b.granted());
    auto c = acquire(gate);
    auto d = acquire(gate);
    EXPECT_TRUE(c.waiting());
    EXPECT_TRUE(d.waiting());
    EXPECT_EQ(gate.waiting(), 2u);

    a.permit->reset();  // gives the place back
    EXPECT_TRUE(c.granted());
    EXPECT_TRUE(d.waiting());
    EXPECT_EQ(gate.active(), 2u) << "a place handed over never lowers active";

    // A newcomer does not overtake d although a place is about to free.
    auto e = acquire(gate);
    EXPECT_TRUE(e.waiting());
    b.permit->reset();
    EXPECT_TRUE(d.granted());
    EXPECT_TRUE(e.waiting());

    c.permit->reset();
    d.permit->reset();
    EXPECT_TRUE(e.granted());
    e.permit->reset();
    EXPECT_EQ(gate.active(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST_F(GateTest, RefusesAtOnceWhenTheQueueIsFull) {
    RequestGate gate(1, 2, &clock);
    auto a = acquire(gate);
    auto b = acquire(gate);
    auto c = acquire(gate);
    auto d = acquire(gate);
    EXPECT_TRUE(a.granted());
    EXPECT_TRUE(b.waiting());
    EXPECT_TRUE(c.waiting());
    EXPECT_TRUE(d.refused());
    EXPECT_EQ(gate.waiting(), 2u);
}

TEST_F(GateTest, AnExpiredWaiterKeepsWaitingUntilTheNextAcquireOrRelease) {
    RequestGate gate(1, 4, &clock);
    auto a = acquire(gate);
    auto b = acquire(gate, 10s);
    auto c = acquire(gate, 60s);
    clock.advance(20s);
    EXPECT_TRUE(b.waiting()) << "no timer wakes a waiter";

    // The next acquire prunes b (refused); c and the newcomer stay queued.
    auto d = acquire(gate, 60s);
    EXPECT_TRUE(b.refused());
    EXPECT_TRUE(c.waiting());
    EXPECT_TRUE(d.waiting());
    EXPECT_EQ(gate.waiting(), 2u);

    clock.advance(50s);  // c's deadline passes, d's not
    a.permit->reset();
    EXPECT_TRUE(c.refused()) << "a release skips an expired waiter";
    EXPECT_TRUE(d.granted());
    d.permit->reset();
    EXPECT_EQ(gate.active(), 0u);
}

TEST_F(GateTest, AReleaseSkipsAWaiterThatWentAway) {
    RequestGate gate(1, 4, &clock);
    auto a = acquire(gate);
    auto b = acquire(gate);
    auto c = acquire(gate);
    b.ticket.reset();  // the request was cancelled
    a.permit->reset();
    EXPECT_TRUE(b.waiting()) << "an abandoned waiter is never answered";
    EXPECT_TRUE(c.granted());
    c.permit->reset();
    EXPECT_EQ(gate.active(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST_F(GateTest, ADeadlineInThePastOrNoCapacityRefusesWithoutTouchingTheQueue) {
    RequestGate gate(1, 4, &clock);
    auto a = acquire(gate);
    auto b = acquire(gate);
    auto late = acquire(gate, 0s);
    EXPECT_TRUE(late.refused());
    EXPECT_EQ(gate.waiting(), 1u);
    RequestGate closed(0, 4, &clock);
    EXPECT_TRUE(acquire(closed).refused());
}

TEST_F(GateTest, APoisonedGateRefusesAndAPermitDroppedThenGivesNothingBack) {
    RequestGate gate(2, 4, &clock);
    auto a = acquire(gate);
    gate.poison_for_test();
    EXPECT_TRUE(acquire(gate).refused());
    a.permit->reset();  // must not crash or wait
}

TEST_F(GateTest, MovingAPermitMovesThePlace) {
    RequestGate gate(1, 1, &clock);
    auto a = acquire(gate);
    RequestPermit moved = std::move(**a.permit);
    a.permit->reset();
    EXPECT_EQ(gate.active(), 1u);
    moved.release();
    EXPECT_EQ(gate.active(), 0u);
    moved.release();
    EXPECT_EQ(gate.active(), 0u) << "active never goes below 0";
}

TEST(ImageBudget, ReservesWithinTheBudgetAndGivesBackOnDrop) {
    std::atomic<std::uint64_t> counter{0};
    const std::uint64_t mib50 = 50ull << 20;
    ImageBytesGuard first(counter), second(counter), third(counter);
    EXPECT_TRUE(first.reserve(mib50));
    EXPECT_TRUE(second.reserve(mib50));
    EXPECT_EQ(counter.load(), 104857600u);
    EXPECT_FALSE(third.reserve(mib50)) << "the third of three 50 MiB answers does not fit 128 MiB";
    EXPECT_EQ(counter.load(), 104857600u);
    first.release();
    EXPECT_TRUE(third.reserve(mib50));
    third.shrink_to(10);
    EXPECT_EQ(counter.load(), mib50 + 10);
    ImageBytesGuard moved = std::move(third);
    EXPECT_EQ(third.reserved(), 0u);
    EXPECT_FALSE(moved.reserve(UINT64_MAX)) << "an overflowing sum is refused";
}

}  // namespace
}  // namespace wynd::runtime_proxy
