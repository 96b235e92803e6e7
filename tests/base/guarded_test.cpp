#include "base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace wynd::base {
namespace {

TEST(Guarded, ExceptionWhileHeldPoisonsForever) {
    Guarded<std::vector<int>> values;
    ASSERT_TRUE(values.lock());
    try {
        auto guard = values.lock();
        guard.value()->push_back(1);
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(values.is_poisoned());
    EXPECT_EQ(values.lock().error(), LockError::poisoned);
    EXPECT_EQ(values.try_lock().error(), LockError::poisoned);
    EXPECT_EQ(values.with([](auto& v) { return v.size(); }).error(), LockError::poisoned);
}

TEST(Guarded, GuardTakenDuringUnwindingDoesNotPoison) {
    // A lock taken and released inside a destructor that runs while another
    // exception unwinds did not see a failure of its own.
    Guarded<int> value(0);
    struct Cleanup {
        Guarded<int>& v;
        ~Cleanup() { **v.lock() = 7; }
    };
    try {
        Cleanup c{value};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.is_poisoned());
    EXPECT_EQ(**value.lock(), 7);
}

TEST(Guarded, WithPropagatesAndPoisons) {
    Guarded<int> value(1);
    EXPECT_EQ(*value.with([](int& v) { return v + 1; }), 2);
    EXPECT_THROW((void)value.with([](int&) -> int { throw std::logic_error("no"); }), std::logic_error);
    EXPECT_TRUE(value.is_poisoned());
}

TEST(Guarded, TryLockReturnsBusyAtOnceWhileHeld) {
    Guarded<int> value(0);
    auto held = value.lock();
    ASSERT_TRUE(held);
    std::thread other([&] { EXPECT_EQ(value.try_lock().error(), LockError::busy); });
    other.join();
}

TEST(Guarded, PoisonForTests) {
    Guarded<int> value(0);
    value.poison();
    EXPECT_EQ(value.lock().error(), LockError::poisoned);
}

}  // namespace
}  // namespace wynd::base
