#pragma once
// Time that tests can control. Code that waits or measures takes a Clock (or
// uses `default_clock()`); tests install a ManualClock and advance it, so a
// 20-second rule runs in microseconds.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace wynd::base {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic time.
    virtual time_point now() const = 0;

    // The clock that answers at this moment: itself, except for the
    // process-wide clock, which answers with the one installed.
    virtual const Clock* current() const { return this; }

    // Waits on `cv` (with `lock` held on entry and exit) until `pred()` holds,
    // `deadline` passes on this clock, or `stop` is requested. Returns pred()'s
    // last value. Whoever changes what `pred` reads must notify `cv` while or
    // after changing it under the same mutex. On a ManualClock the wait also
    // wakes when the clock is advanced.
    virtual bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                            time_point deadline, const std::function<bool()>& pred,
                            std::stop_token stop = {}) = 0;

    // Sleeps until `deadline` on this clock or until `stop` is requested.
    // Returns true when the deadline was reached, false when stopped.
    bool sleep_until(time_point deadline, std::stop_token stop = {});
    bool sleep_for(duration d, std::stop_token stop = {}) { return sleep_until(now() + d, stop); }
};

// The machine's steady clock.
class RealClock final : public Clock {
public:
    time_point now() const override;
    bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                    time_point deadline, const std::function<bool()>& pred,
                    std::stop_token stop = {}) override;
};

// A clock that moves only when told. Starts at an arbitrary fixed instant.
// `advance` wakes every wait so it re-checks its deadline. Thread-safe.
class ManualClock final : public Clock {
public:
    ManualClock();
    // Ends the waits still on this clock (they return pred()'s value).
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    time_point now() const override;
    bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                    time_point deadline, const std::function<bool()>& pred,
                    std::stop_token stop = {}) override;

    // Moves time forward by `d` and wakes all waiters.
    void advance(duration d);
    // Number of threads currently inside wait_until / sleep_until (for tests
    // that must let a waiter block before advancing).
    int waiters() const;
    // Blocks (in real time) until at least `n` threads wait on this clock.
    void await_waiters(int n) const;
    // How many waits have begun on this clock so far. A test that advances in
    // steps advances again only once this has moved, so a waiter that has
    // not yet left its previous wait is never pushed past two deadlines.
    std::uint64_t waits_begun() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The process-wide clock. Every call goes to the clock installed at that
// moment: a RealClock unless a test installed another one. Executors,
// channels and futures that were given no clock use this one, so they follow
// a test's clock even when they were made before it was installed.
Clock& default_clock();

// Installs `clock` as the default (nullptr restores real time). Uninstall a
// ManualClock before destroying it; waits still on it end when it is
// destroyed. For tests.
void set_default_clock(Clock* clock);

// ---- Wall-clock time ----------------------------------------------------

// Calendar time for what is stored or shown (log lines, the time of the last
// update check). The steady clocks above measure and wait; this one only
// tells the date, and tests fix it with `set_wall_time`.
std::chrono::system_clock::time_point wall_now();

// Fixes `wall_now` at `time`; nullopt returns to the system's clock. For tests.
void set_wall_time(std::optional<std::chrono::system_clock::time_point> time);

// Whole seconds from 1970-01-01 00:00:00 UTC to `time`; 0 for earlier times.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

// Milliseconds from 1970-01-01 00:00:00 UTC to `time` (sub-millisecond part
// dropped); 0 for earlier times, the largest value when it does not fit.
std::uint64_t unix_millis(std::chrono::system_clock::time_point time);

}  // namespace wynd::base
