#pragma once
// Channels between threads, all with close semantics and deadline waits on
// the injectable clock:
//   - `channel<T>(capacity)`: bounded queue; `send` blocks while full.
//   - `unbounded_channel<T>()`: `send` never blocks.
//   - `rendezvous_channel<T>()`: capacity 0; `send` returns only once a
//     receiver has taken the value.
//   - `watch_channel<T>(initial)` (base/exec/watch.hpp): the latest value.
// Ordering: values of one sender arrive in the order sent; values of
// different senders are interleaved in the order their sends got the lock.
// Any thread may send or receive; several receivers share the values (each
// value goes to one of them). Senders and receivers are handles on the shared
// channel. The channel closes when `close()` is called on any handle, when
// the last sender is dropped, or when the last receiver is dropped. After
// closing, sends fail at once and receivers still get the values queued
// before they see the end.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.hpp"

namespace wynd::base {

enum class SendError {
    closed,     // the channel is closed (or every receiver is gone)
    full,       // try_send only: no room right now
    timed_out,  // send_until: no room (or no taker) before the deadline
};

enum class RecvError {
    closed,     // closed and nothing left to receive
    empty,      // try_recv only: nothing there right now
    timed_out,  // recv_until: nothing before the deadline
};

namespace detail {

template <class T>
struct ChannelState {
    ChannelState(std::size_t cap, Clock& c) : capacity(cap), clock(&c) {}
    const std::size_t capacity;  // 0: rendezvous
    Clock* const clock;
    std::mutex mutex;
    std::condition_variable_any cv;  // every change wakes every waiter
    std::deque<T> queue;
    std::uint64_t pushed = 0;  // values ever queued
    std::uint64_t taken = 0;   // values ever received
    std::size_t senders = 0;
    std::size_t receivers = 0;
    std::size_t receivers_waiting = 0;  // receivers blocked in recv right now
    bool closed = false;

    // A rendezvous channel holds at most the one value being handed over.
    bool has_room() const { return queue.size() < (capacity == 0 ? 1 : capacity); }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        cv.notify_all();
    }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Blocks while the channel is full (for a rendezvous channel: until a
    // receiver takes the value). Fails with SendError::closed.
    std::expected<void, SendError> send(T value) {
        return send_until(std::move(value), Clock::time_point::max());
    }

    // Like send, with a deadline on the channel's clock. On an error the value
    // was not delivered (a rendezvous value not taken in time is withdrawn).
    std::expected<void, SendError> send_until(T value, Clock::time_point deadline) {
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        s.clock->wait_until(s.cv, lock, deadline, [&] { return s.closed || s.has_room(); });
        if (s.closed) return std::unexpected(SendError::closed);
        if (!s.has_room()) return std::unexpected(SendError::timed_out);
        s.queue.push_back(std::move(value));
        const std::uint64_t mine = ++s.pushed;
        s.cv.notify_all();
        if (s.capacity != 0) return {};
        // Rendezvous: wait until a receiver has taken this value.
        s.clock->wait_until(s.cv, lock, deadline, [&] { return s.taken >= mine || s.closed; });
        if (s.taken >= mine) return {};
        s.queue.clear();  // withdraw: it is the only value a rendezvous queue holds
        --s.pushed;
        s.cv.notify_all();
        return std::unexpected(s.closed ? SendError::closed : SendError::timed_out);
    }

    std::expected<void, SendError> send_for(T value, Clock::duration d) {
        return send_until(std::move(value), state_->clock->now() + d);
    }

    // Never blocks: SendError::full when there is no room. On a rendezvous
    // channel it succeeds only while a receiver is waiting and nothing else is
    // being handed over; it does not wait for the hand-over to finish.
    std::expected<void, SendError> try_send(T value) {
        auto& s = *state_;
        {
            std::lock_guard lock(s.mutex);
            if (s.closed) return std::unexpected(SendError::closed);
            if (!s.has_room()) return std::unexpected(SendError::full);
            if (s.capacity == 0 && s.receivers_waiting == 0) return std::unexpected(SendError::full);
            s.queue.push_back(std::move(value));
            ++s.pushed;
        }
        s.cv.notify_all();
        return {};
    }

    void close() { state_->close(); }
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->close();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver& other) : state_(other.state_) { attach(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { detach(); }

    explicit operator bool() const { return state_ != nullptr; }

    // The next value; nullopt once the channel is closed and empty.
    std::optional<T> recv() {
        auto r = recv_until(Clock::time_point::max());
        if (!r) return std::nullopt;
        return std::move(*r);
    }

    // The next value, waiting until the deadline on the channel's clock.
    std::expected<T, RecvError> recv_until(Clock::time_point deadline) {
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        ++s.receivers_waiting;
        s.cv.notify_all();  // a rendezvous try_send may now succeed
        s.clock->wait_until(s.cv, lock, deadline, [&] { return !s.queue.empty() || s.closed; });
        --s.receivers_waiting;
        return take(s, RecvError::timed_out);
    }

    std::expected<T, RecvError> recv_for(Clock::duration d) {
        return recv_until(state_->clock->now() + d);
    }

    // Never blocks.
    std::expected<T, RecvError> try_recv() {
        auto& s = *state_;
        std::unique_lock lock(s.mutex);
        return take(s, RecvError::empty);
    }

    void close() { state_->close(); }
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }

private:
    static std::expected<T, RecvError> take(detail::ChannelState<T>& s, RecvError when_empty) {
        if (s.queue.empty()) return std::unexpected(s.closed ? RecvError::closed : when_empty);
        T out = std::move(s.queue.front());
        s.queue.pop_front();
        ++s.taken;
        s.cv.notify_all();
        return out;
    }
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    void detach() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->receivers == 0;
        }
        if (last) state_->close();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A bounded channel holding at most `capacity` values (capacity 0 makes a
// rendezvous channel).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity, Clock& clock = default_clock()) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity, clock);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel(Clock& clock = default_clock()) {
    return channel<T>(std::numeric_limits<std::size_t>::max(), clock);
}

template <class T>
std::pair<Sender<T>, Receiver<T>> rendezvous_channel(Clock& clock = default_clock()) {
    return channel<T>(0, clock);
}

}  // namespace wynd::base
