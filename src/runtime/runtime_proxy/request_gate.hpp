// Admission gates for `wynd-file` requests: a counting admission with a
// first-in first-out queue in which every waiter carries its own deadline.
// A freed place goes straight to the oldest waiter whose deadline has not
// passed, so a newcomer never gets ahead of a waiting request.
//
// Waiting does not block a thread: `acquire_before` takes a completion that
// is called exactly once, with a permit or with nothing (refused). It is
// called at once for an immediate answer, otherwise later on the thread that
// hands the place over (the one dropping a permit) or that prunes the queue
// (the one acquiring or releasing).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/guarded.hpp"

namespace wynd::runtime_proxy {

class RequestGate;

// A place in a gate. Only an armed permit gives its place back when dropped;
// moving a permit moves the place.
class RequestPermit {
public:
    RequestPermit() = default;
    RequestPermit(RequestPermit&& other) noexcept;
    RequestPermit& operator=(RequestPermit&& other) noexcept;
    RequestPermit(const RequestPermit&) = delete;
    RequestPermit& operator=(const RequestPermit&) = delete;
    ~RequestPermit();

    bool armed() const { return gate_ != nullptr; }
    // Gives the place back now (as dropping the permit would).
    void release();

private:
    friend class RequestGate;
    explicit RequestPermit(RequestGate* gate) : gate_(gate) {}
    RequestGate* gate_ = nullptr;
};

class RequestGate {
public:
    using Done = std::function<void(std::optional<RequestPermit>)>;
    using time_point = base::Clock::time_point;

    // A pending admission. While the caller keeps it, the waiter is alive;
    // dropping it (or calling abandon) leaves the queue entry behind as a
    // waiter that has gone away, which the next prune or release removes.
    class Ticket {
    public:
        ~Ticket();
        void abandon();

    private:
        friend class RequestGate;
        std::mutex mutex;
        bool closed = false;
        Done done;
    };

    // `clock` null: the process's default clock, read at each use.
    RequestGate(std::size_t capacity, std::size_t max_waiters, base::Clock* clock = nullptr);
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    // Asks for a place before `deadline`. `done` is called exactly once
    // unless the ticket is dropped first (then it may never be called).
    // The returned ticket must be kept while waiting; it is null when `done`
    // has already been called.
    std::shared_ptr<Ticket> acquire_before(time_point deadline, Done done);

    std::size_t active() const;
    std::size_t waiting() const;
    std::size_t capacity() const { return capacity_; }
    std::size_t max_waiters() const { return max_waiters_; }

    // For tests of the unusable-lock path.
    void poison_for_test() { state_.poison(); }

private:
    friend class RequestPermit;
    struct Waiter {
        std::weak_ptr<Ticket> ticket;
        time_point deadline;
    };
    struct State {
        std::deque<Waiter> waiters;
        std::size_t active = 0;
    };

    time_point now() const;
    void give_back();
    // Hands `permit` to the waiter; false when it has gone away.
    static bool deliver(const std::shared_ptr<Ticket>& ticket, RequestPermit permit);
    static void refuse(const std::shared_ptr<Ticket>& ticket);

    const std::size_t capacity_;
    const std::size_t max_waiters_;
    base::Clock* clock_;
    mutable base::Guarded<State> state_;
};

// The process-wide gates of whole images (and posters) and of ranged media.
RequestGate& image_gate();
RequestGate& ranged_gate();

inline constexpr std::size_t GATE_CAPACITY = 24;
inline constexpr std::size_t IMAGE_GATE_WAITERS = 488;
inline constexpr std::size_t RANGED_GATE_WAITERS = 128;

}  // namespace wynd::runtime_proxy
