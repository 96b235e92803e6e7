#include "runtime/runtime_proxy/request_gate.hpp"

#include <utility>
#include <vector>

namespace wynd::runtime_proxy {

RequestPermit::RequestPermit(RequestPermit&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)) {}

RequestPermit& RequestPermit::operator=(RequestPermit&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

RequestPermit::~RequestPermit() { release(); }

void RequestPermit::release() {
    if (auto* gate = std::exchange(gate_, nullptr)) gate->give_back();
}

RequestGate::Ticket::~Ticket() = default;

void RequestGate::Ticket::abandon() {
    Done dropped;
    {
        std::lock_guard lock(mutex);
        closed = true;
        dropped = std::move(done);
    }
}

RequestGate::RequestGate(std::size_t capacity, std::size_t max_waiters, base::Clock* clock)
    : capacity_(capacity), max_waiters_(max_waiters), clock_(clock) {}

RequestGate::time_point RequestGate::now() const {
    return clock_ ? clock_->now() : base::default_clock().now();
}

bool RequestGate::deliver(const std::shared_ptr<Ticket>& ticket, RequestPermit permit) {
    Done done;
    {
        std::lock_guard lock(ticket->mutex);
        if (ticket->closed) {
            // The waiter went away: the place stays with the caller, which
            // goes on to the next waiter. Disarm so nothing is given back here.
            permit.gate_ = nullptr;
            return false;
        }
        ticket->closed = true;
        done = std::move(ticket->done);
    }
    if (done) done(std::move(permit));
    return true;
}

void RequestGate::refuse(const std::shared_ptr<Ticket>& ticket) {
    Done done;
    {
        std::lock_guard lock(ticket->mutex);
        if (ticket->closed) return;
        ticket->closed = true;
        done = std::move(ticket->done);
    }
    if (done) done(std::nullopt);
}

std::shared_ptr<RequestGate::Ticket> RequestGate::acquire_before(time_point deadline, Done done) {
    if (capacity_ == 0 || !(now() < deadline)) {
        done(std::nullopt);
        return nullptr;
    }
    std::vector<std::shared_ptr<Ticket>> pruned;
    enum class Outcome { granted, queued, refused } outcome = Outcome::refused;
    auto ticket = std::make_shared<Ticket>();
    {
        auto state = state_.lock();
        if (state) {
            auto& waiters = (*state)->waiters;
            const auto at = now();
            std::erase_if(waiters, [&](const Waiter& w) {
                auto alive = w.ticket.lock();
                bool gone = !alive;
                if (alive) {
                    std::lock_guard lock(alive->mutex);
                    gone = alive->closed;
                }
                if (gone || !(at < w.deadline)) {
                    if (alive) pruned.push_back(std::move(alive));
                    return true;
                }
                return false;
            });
            if ((*state)->active < capacity_ && waiters.empty()) {
                ++(*state)->active;
                outcome = Outcome::granted;
            } else if (waiters.size() < max_waiters_) {
                ticket->done = std::move(done);
                waiters.push_back({ticket, deadline});
                outcome = Outcome::queued;
            }
        }
    }
    for (const auto& gone : pruned) refuse(gone);
    switch (outcome) {
        case Outcome::granted:
            done(RequestPermit(this));
            return nullptr;
        case Outcome::queued:
            return ticket;
        case Outcome::refused:
            done(std::nullopt);
            return nullptr;
    }
    return nullptr;
}

void RequestGate::give_back() {
    for (;;) {
        Waiter front;
        {
            auto state = state_.lock();
            if (!state) return;
            auto& waiters = (*state)->waiters;
            if (waiters.empty()) {
                if ((*state)->active > 0) --(*state)->active;
                return;
            }
            front = std::move(waiters.front());
            waiters.pop_front();
        }
        auto ticket = front.ticket.lock();
        if (!ticket) continue;
        if (now() < front.deadline && deliver(ticket, RequestPermit(this))) return;
        refuse(ticket);
    }
}

std::size_t RequestGate::active() const {
    auto state = state_.lock();
    return state ? (*state)->active : 0;
}

std::size_t RequestGate::waiting() const {
    auto state = state_.lock();
    return state ? (*state)->waiters.size() : 0;
}

RequestGate& image_gate() {
    static RequestGate gate(GATE_CAPACITY, IMAGE_GATE_WAITERS);
    return gate;
}

RequestGate& ranged_gate() {
    static RequestGate gate(GATE_CAPACITY, RANGED_GATE_WAITERS);
    return gate;
}

}  // namespace wynd::runtime_proxy
