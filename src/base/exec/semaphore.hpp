#pragma once
// A counting semaphore whose waits take a deadline on the injectable clock.
// A permit is returned when its Permit handle is dropped. Waiters are not
// served in a promised order. Thread-safe; the semaphore must outlive its
// permits.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.hpp"

namespace wynd::base {

class Semaphore {
public:
    // Holds one permit until dropped.
    class Permit {
    public:
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

    private:
        friend class Semaphore;
        explicit Permit(Semaphore* owner) : owner_(owner) {}
        void release() {
            if (owner_) std::exchange(owner_, nullptr)->give_back();
        }
        Semaphore* owner_;
    };

    explicit Semaphore(std::size_t permits, Clock& clock = default_clock()) : free_(permits), clock_(&clock) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits for a permit.
    Permit acquire() { return *acquire_until(Clock::time_point::max()); }

    // Waits for a permit until the deadline; nullopt when none came in time.
    std::optional<Permit> acquire_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!clock_->wait_until(cv_, lock, deadline, [&] { return free_ > 0; })) return std::nullopt;
        --free_;
        return Permit(this);
    }

    std::optional<Permit> acquire_for(Clock::duration d) { return acquire_until(clock_->now() + d); }

    // Never waits.
    std::optional<Permit> try_acquire() {
        std::lock_guard lock(mutex_);
        if (free_ == 0) return std::nullopt;
        --free_;
        return Permit(this);
    }

    std::size_t available() const {
        std::lock_guard lock(mutex_);
        return free_;
    }

private:
    void give_back() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        cv_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::size_t free_;
    Clock* clock_;
};

}  // namespace wynd::base
