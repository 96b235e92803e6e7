#pragma once
// Promise/Future: a one-shot value handed from one thread to another, with
// waits that take a deadline on the injectable clock, or a callback that
// takes the value when it comes (`on_ready`), so that no thread waits for
// it. Single consumer: the value is moved out by the first successful wait
// or handed to the callback.

#include <condition_variable>
#include <exception>
#include <expected>
#include <functional>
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
    // The reader's callback (Future::on_ready), waiting for the value.
    std::function<void(std::expected<T, WaitError>)> ready;

    // Under the lock: the outcome for a waiting callback, taking the value.
    std::expected<T, WaitError> take() {
        taken = true;
        if (!value) return std::unexpected(WaitError::abandoned);
        if constexpr (std::is_void_v<T>) {
            value.reset();
            return {};
        } else {
            T out = std::move(*value);
            value.reset();
            return out;
        }
    }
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
    // already set (the new one is dropped). A callback waiting for the value
    // (Future::on_ready) runs here, on this thread, before this returns.
    template <class... Args>
    bool set_value(Args&&... args) {
        if (!state_) return false;
        std::function<void(std::expected<T, WaitError>)> ready;
        std::optional<std::expected<T, WaitError>> outcome;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value || state_->abandoned || state_->taken) return false;
            state_->value.emplace(std::forward<Args>(args)...);
            if (state_->ready) {
                ready = std::move(state_->ready);
                state_->ready = nullptr;
                outcome.emplace(state_->take());
            }
        }
        state_->cv.notify_all();
        if (ready) ready(std::move(*outcome));
        return true;
    }

    // Gives up without a value: the waiter gets WaitError::abandoned (a
    // waiting callback runs here with it).
    void abandon() {
        if (!state_) return;
        std::function<void(std::expected<T, WaitError>)> ready;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->value) state_->abandoned = true;
            if (state_->abandoned && state_->ready) {
                ready = std::move(state_->ready);
                state_->ready = nullptr;
                state_->taken = true;
            }
        }
        state_->cv.notify_all();
        state_.reset();
        if (ready) ready(std::unexpected(WaitError::abandoned));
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

    // Hands the outcome to `ready` instead of waiting for it: the value, or
    // WaitError::abandoned once the promise is dropped without one (taken,
    // when an earlier wait took it). `ready` runs once: at once on this
    // thread when the outcome is already there, else on the thread that
    // sets the value or drops the promise, inside that call; it should be
    // short (Executor::when_ready moves it to the task pool). A promise
    // that is kept but never set keeps `ready` for as long as it lives. Call
    // once, instead of any wait.
    void on_ready(std::function<void(Outcome)> ready) {
        if (!state_) return ready(std::unexpected(WaitError::abandoned));
        std::optional<Outcome> outcome;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->taken) outcome.emplace(std::unexpected(WaitError::taken));
            else if (state_->value || state_->abandoned) outcome.emplace(state_->take());
            else state_->ready = std::move(ready);
        }
        if (outcome) ready(std::move(*outcome));
    }

private:
    friend class Promise<T>;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::FutureState<T>> state_;
};

// Starts work that answers through a callback (`start` is given the
// callback) and waits for its answer: the value handed to the callback, or
// WaitError::abandoned when the work let go of the callback without
// calling it. Blocking: for callers off the task pool.
template <class T, class Start>
std::expected<T, WaitError> wait_for_callback(Start start) {
    auto promise = std::make_shared<Promise<T>>();
    auto future = promise->future();
    start(std::function<void(T)>([promise](T value) { promise->set_value(std::move(value)); }));
    promise.reset();
    return future.wait();
}

}  // namespace wynd::base
