#pragma once
// Watch channel: one shared latest value. Senders replace it; each receiver
// remembers the version it last saw and can wait for a newer one. Receivers
// may miss intermediate values; they always see the latest. Any thread may
// send or receive. The channel closes when the last sender is dropped or
// `close()` is called; receivers then still read the last value, and waits
// for a change end with RecvError::closed.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "base/clock.hpp"
#include "base/exec/channel.hpp"

namespace wynd::base {

namespace detail {
template <class T>
struct WatchState {
    WatchState(T v, Clock& c) : value(std::move(v)), clock(&c) {}
    std::mutex mutex;
    std::condition_variable_any cv;
    T value;
    std::uint64_t version = 0;
    std::size_t senders = 0;
    bool closed = false;
    Clock* clock;
};
}  // namespace detail

template <class T>
class WatchReceiver;

template <class T>
class WatchSender {
public:
    WatchSender(const WatchSender& other) : state_(other.state_) { attach(); }
    WatchSender(WatchSender&& other) noexcept : state_(std::move(other.state_)) {}
    WatchSender& operator=(WatchSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~WatchSender() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) close();
    }

    // Replaces the value and wakes every waiting receiver. Fails once closed.
    std::expected<void, SendError> send(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return std::unexpected(SendError::closed);
            state_->value = std::move(value);
            ++state_->version;
        }
        state_->cv.notify_all();
        return {};
    }

    // Changes the value in place under the lock; wakes receivers when `fn`
    // returns true (it changed something).
    bool send_modify(const std::function<bool(T&)>& fn) {
        bool changed;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return false;
            changed = fn(state_->value);
            if (changed) ++state_->version;
        }
        if (changed) state_->cv.notify_all();
        return changed;
    }

    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // A new receiver that has seen the current value.
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

    void close() {
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->cv.notify_all();
    }

    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) { attach(); }

private:
    void attach() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
public:
    // A copy starts with the same seen version as the original.
    WatchReceiver(const WatchReceiver&) = default;
    WatchReceiver(WatchReceiver&&) noexcept = default;
    WatchReceiver& operator=(const WatchReceiver&) = default;
    WatchReceiver& operator=(WatchReceiver&&) noexcept = default;

    // The latest value (does not mark it seen).
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // The latest value, marking it seen.
    T borrow_and_update() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }

    // Whether a value newer than the last seen one is there.
    bool has_changed() const {
        std::lock_guard lock(state_->mutex);
        return state_->version != seen_;
    }

    // Waits for a value newer than the last seen one, marks it seen and
    // returns it. RecvError::closed when the channel closes first (a change
    // made before closing is still returned), RecvError::timed_out at the
    // deadline.
    std::expected<T, RecvError> changed_until(Clock::time_point deadline) {
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        s.clock->wait_until(s.cv, lock, deadline, [&] { return s.version != seen_ || s.closed; });
        if (s.version != seen_) {
            seen_ = s.version;
            return s.value;
        }
        return std::unexpected(s.closed ? RecvError::closed : RecvError::timed_out);
    }
    std::expected<T, RecvError> changed() { return changed_until(Clock::time_point::max()); }
    std::expected<T, RecvError> changed_for(Clock::duration d) {
        return changed_until(state_->clock->now() + d);
    }

    // Waits until `pred(value)` holds for the latest value and returns it.
    std::expected<T, RecvError> wait_for_value(const std::function<bool(const T&)>& pred,
                                               Clock::time_point deadline = Clock::time_point::max()) {
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        s.clock->wait_until(s.cv, lock, deadline, [&] { return pred(s.value) || s.closed; });
        seen_ = s.version;
        if (pred(s.value)) return s.value;
        return std::unexpected(s.closed ? RecvError::closed : RecvError::timed_out);
    }

    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {
        seen_ = state_->version;
    }

private:
    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

// A watch channel starting at `initial` (seen by receivers made now).
template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial, Clock& clock = default_clock()) {
    auto state = std::make_shared<detail::WatchState<T>>(std::move(initial), clock);
    return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}  // namespace wynd::base
