#include "base/clock.hpp"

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
    mutable std::mutex mutex;  // guards waiters; never held while taking a waiter's mutex... see advance
    mutable std::condition_variable count_changed;
    struct Waiter {
        std::condition_variable_any* cv;
        std::mutex* mutex;
    };
    std::list<Waiter> waiters;
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) {
    // Start well away from zero so that `now() - some duration` stays valid.
    state_->now = std::chrono::duration_cast<duration>(std::chrono::hours(24 * 365)).count();
}

Clock::time_point ManualClock::now() const { return time_point(duration(state_->now.load())); }

bool ManualClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             time_point deadline, const std::function<bool()>& pred, std::stop_token stop) {
    // Register before the first check (with the caller's mutex released, so
    // the lock order is always: clock state, then the caller's mutex). An
    // advance after registration must take the caller's mutex to notify, so
    // it cannot slip between our check and our wait.
    lock.unlock();
    std::list<State::Waiter>::iterator me;
    {
        std::lock_guard guard(state_->mutex);
        me = state_->waiters.insert(state_->waiters.end(), State::Waiter{&cv, lock.mutex()});
    }
    state_->count_changed.notify_all();
    lock.lock();
    const bool result = cv.wait(lock, stop, [&] { return pred() || now() >= deadline; }) && pred();
    lock.unlock();
    {
        std::lock_guard guard(state_->mutex);
        state_->waiters.erase(me);
    }
    state_->count_changed.notify_all();
    lock.lock();
    return result || pred();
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
}

Clock& default_clock() {
    static RealClock real;
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : real;
}

void set_default_clock(Clock* clock) { installed.store(clock, std::memory_order_release); }

}  // namespace wynd::base
