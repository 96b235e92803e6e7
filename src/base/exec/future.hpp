#pragma once
// Promise/Future: a one-shot value handed from one thread to another, with
// waits that take a deadline on the injectable clock. Single consumer: the
// value is moved out by the first successful wait.

#include <condition_variable>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/clock.hpp"

namespace wynd::base {

// Why a wait on a future gave no value.
enum class WaitError {
    timed_out,  // the deadline passed first; the value may still come later
    abandoned,  // the promise was dropped (or its task failed) without a value
    taken,      // the value was already taken by an earlier wait
};

namespace detail {
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct FutureState {
    explicit FutureState(Clock& c) : clock(&c) {}
    Clock* clock;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<Stored<T>> value;
    bool abandoned = false;
    bool taken = false;
};
}  // namespace detail

template <class T>
class Future;

// The writing side. Setting twice keeps the first value. Dropping a promise
// that never got a value abandons its future.
template <class T>
class Promise {
public:
    explicit Promise(Clock& clock = default_clock())
        : state_(std::make_shared<detail::FutureState<T>>(clock)) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&& other) noexcept {
        if (this != &other) {
            abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Promise() { abandon(); }

    // The future of this promise. Call once.
    Future<T> future() { return Future<T>(state_); }

    // Stores the value and wakes the waiter. Returns false when a value was
    // already set (the new one is dropped).
    template <class... Args>
    bool set_value(Args&&... args) {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value || state_->abandoned) return false;
            state_->value.emplace(std::forward<Args>(args)...);
        }
        state_->cv.notify_all();
        return true;
    }

    // Gives up without a value: the waiter gets WaitError::abandoned.
    void abandon() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->value) state_->abandoned = true;
        }
        state_->cv.notify_all();
        state_.reset();
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// The reading side. Waits measure time on the promise's clock.
template <class T>
class Future {
public:
    using Outcome = std::expected<T, WaitError>;

    Future() = default;

    bool valid() const { return state_ != nullptr; }

    // Whether a value (or abandonment) is there, without waiting.
    bool ready() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->value || state_->abandoned || state_->taken;
    }

    // Waits without a deadline.
    Outcome wait() { return wait_until(Clock::time_point::max()); }

    // Waits until the deadline on the promise's clock.
    Outcome wait_until(Clock::time_point deadline) {
        if (!state_) return std::unexpected(WaitError::abandoned);
        std::unique_lock lock(state_->mutex);
        auto done = [&] { return state_->value.has_value() || state_->abandoned || state_->taken; };
        if (!done()) state_->clock->wait_until(state_->cv, lock, deadline, done);
        if (state_->taken) return std::unexpected(WaitError::taken);
        if (state_->value) {
            state_->taken = true;
            if constexpr (std::is_void_v<T>) {
                state_->value.reset();
                return {};
            } else {
                T out = std::move(*state_->value);
                state_->value.reset();
                return out;
            }
        }
        if (state_->abandoned) return std::unexpected(WaitError::abandoned);
        return std::unexpected(WaitError::timed_out);
    }

    Outcome wait_for(Clock::duration d) {
        if (!state_) return std::unexpected(WaitError::abandoned);
        return wait_until(state_->clock->now() + d);
    }

private:
    friend class Promise<T>;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::FutureState<T>> state_;
};

}  // namespace wynd::base
