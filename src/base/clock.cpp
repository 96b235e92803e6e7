#include "base/clock.hpp"

#include <limits>

#include <algorithm>
#include <atomic>
#include <list>

namespace wynd::base {

bool Clock::sleep_until(time_point deadline, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    wait_until(cv, lock, deadline, [] { return false; }, stop);
    return !stop.stop_requested();
}

Clock::time_point RealClock::now() const { return std::chrono::steady_clock::now(); }

bool RealClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                           time_point deadline, const std::function<bool()>& pred, std::stop_token stop) {
    // A far deadline would overflow the conversion inside wait_until.
    if (deadline >= time_point::max() - std::chrono::hours(24 * 365))
        return cv.wait(lock, stop, pred);
    return cv.wait_until(lock, stop, deadline, pred);
}

struct ManualClock::State {
    std::atomic<time_point::rep> now{0};
    // Guards `waiters` and `begun`. Lock order: this, then a waiter's mutex (advance);
    // waiters release their own mutex before taking this one.
    mutable std::mutex mutex;
    mutable std::condition_variable count_changed;
    struct Waiter {
        std::condition_variable_any* cv;
        std::mutex* mutex;
    };
    std::list<Waiter> waiters;
    std::uint64_t begun = 0;  // waits registered so far
    std::atomic<bool> gone{false};  // the clock was destroyed: waits end at once
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) {
    // Start well away from zero so that `now() - some duration` stays valid.
    state_->now = std::chrono::duration_cast<duration>(std::chrono::hours(24 * 365)).count();
}

ManualClock::~ManualClock() {
    // A thread may still wait on this clock (a test ended while a timer
    // thread of a longer-lived executor waited): end such waits; they keep
    // the shared state alive until they leave.
    state_->gone = true;
    std::lock_guard guard(state_->mutex);
    for (auto& w : state_->waiters) {
        std::lock_guard wl(*w.mutex);
        w.cv->notify_all();
    }
}

Clock::time_point ManualClock::now() const { return time_point(duration(state_->now.load())); }

bool ManualClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             time_point deadline, const std::function<bool()>& pred, std::stop_token stop) {
    const auto state = state_;  // only the shared state is used from here on
    const auto now = [&] { return time_point(duration(state->now.load())); };
    // Register before the first check (with the caller's mutex released, so
    // the lock order is always: clock state, then the caller's mutex). An
    // advance after registration must take the caller's mutex to notify, so
    // it cannot slip between our check and our wait.
    lock.unlock();
    std::list<State::Waiter>::iterator me;
    {
        std::lock_guard guard(state->mutex);
        me = state->waiters.insert(state->waiters.end(), State::Waiter{&cv, lock.mutex()});
        ++state->begun;
    }
    state->count_changed.notify_all();
    lock.lock();
    cv.wait(lock, stop, [&] { return pred() || now() >= deadline || state->gone.load(); });
    lock.unlock();
    {
        std::lock_guard guard(state->mutex);
        state->waiters.erase(me);
    }
    state->count_changed.notify_all();
    lock.lock();
    return pred();
}

void ManualClock::advance(duration d) {
    std::lock_guard guard(state_->mutex);
    state_->now += d.count();
    for (auto& w : state_->waiters) {
        // Taking the waiter's mutex orders this wake after its check.
        std::lock_guard wl(*w.mutex);
        w.cv->notify_all();
    }
}

std::uint64_t ManualClock::waits_begun() const {
    std::lock_guard guard(state_->mutex);
    return state_->begun;
}

int ManualClock::waiters() const {
    std::lock_guard guard(state_->mutex);
    return static_cast<int>(state_->waiters.size());
}

void ManualClock::await_waiters(int n) const {
    std::unique_lock guard(state_->mutex);
    state_->count_changed.wait(guard, [&] { return static_cast<int>(state_->waiters.size()) >= n; });
}

namespace {

std::atomic<Clock*> installed{nullptr};

// Forwards each call to the clock installed at that moment, so that
// executors, channels and futures made before a test installs its clock
// follow it too.
class DefaultClock final : public Clock {
public:
    time_point now() const override { return target().now(); }
    const Clock* current() const override { return &target(); }
    bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                    const std::function<bool()>& pred, std::stop_token stop) override {
        return target().wait_until(cv, lock, deadline, pred, stop);
    }

private:
    static Clock& target() {
        static RealClock* const real = new RealClock;
        Clock* c = installed.load(std::memory_order_acquire);
        return c ? *c : *real;
    }
};

}  // namespace

// Never destroyed: the executor's threads outlive static destruction at exit
// and keep asking the clock until the process is gone.
Clock& default_clock() {
    static DefaultClock* const clock = new DefaultClock;
    return *clock;
}

void set_default_clock(Clock* clock) { installed.store(clock, std::memory_order_release); }

namespace {

std::atomic<bool> wall_fixed{false};
std::atomic<std::chrono::system_clock::rep> wall_fixed_at{0};

}  // namespace

std::chrono::system_clock::time_point wall_now() {
    if (wall_fixed.load(std::memory_order_acquire))
        return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(wall_fixed_at.load()));
    return std::chrono::system_clock::now();
}

void set_wall_time(std::optional<std::chrono::system_clock::time_point> time) {
    if (time) wall_fixed_at.store(time->time_since_epoch().count());
    wall_fixed.store(time.has_value(), std::memory_order_release);
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    if (since.count() < 0) return 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto part = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count());
    const auto whole = static_cast<std::uint64_t>(seconds.count());
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    if (whole > (MAX - part) / 1000) return MAX;
    return whole * 1000 + part;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

}  // namespace wynd::base
