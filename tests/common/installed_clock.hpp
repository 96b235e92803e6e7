#pragma once
// A manual clock installed as the process's default clock for the life of
// the object.
//
// The executor's timer thread follows the default clock from the next timer
// set after the install. That timer can come from any part of the
// application at any moment, and the thread would then count among the
// clock's waiters just as the code a test waits for does. A far timer set at
// once moves the thread here first, so it is one of the waiters from the
// start and `await_others` counts only the rest.

#include <chrono>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"

namespace wynd::testing {

class InstalledClock {
public:
    InstalledClock() {
        base::set_default_clock(&clock);
        parked_ = base::Executor::global().after(std::chrono::hours(24), [] {});
        clock.await_waiters(1);
    }
    ~InstalledClock() {
        parked_.cancel();
        base::set_default_clock(nullptr);
    }
    InstalledClock(const InstalledClock&) = delete;
    InstalledClock& operator=(const InstalledClock&) = delete;

    // Waits until `n` waits besides the timer thread's are on the clock.
    void await_others(int n) const { clock.await_waiters(n + 1); }
    // Waits besides the timer thread's; one less while the thread moves
    // from one wait to the next.
    int others() const { return clock.waiters() - 1; }

    // Destroyed after the uninstall, it ends the waits still on it.
    base::ManualClock clock;

private:
    base::TimerHandle parked_;
};

}  // namespace wynd::testing
