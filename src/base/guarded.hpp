#pragma once
// Guarded<T>: a value behind a mutex that becomes unusable ("poisoned") when
// an exception escapes while the lock is held, so code never goes on with a
// value that a failed update may have left half-changed.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace wynd::base {

// Why a lock was not taken.
enum class LockError {
    poisoned,  // an exception escaped while the lock was held, once; forever unusable
    busy,      // try_lock only: another holder has it right now
};

template <class T>
class Guarded {
public:
    // Access to the value while the lock is held; releases it when destroyed.
    // If it is destroyed while an exception is unwinding the stack (one that
    // started after the guard was taken), the lock is poisoned.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_.store(true, std::memory_order_release);
            owner_->mutex_.unlock();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        T& get() const { return owner_->value_; }

    private:
        friend class Guarded;
        explicit Guard(Guarded* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        int exceptions_;
    };

    using LockResult = std::expected<Guard, LockError>;

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Blocks until the lock is free. Fails with LockError::poisoned when the
    // lock is poisoned (checked again after the wait).
    LockResult lock() {
        mutex_.lock();
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(LockError::poisoned);
        }
        return Guard(this);
    }

    // Never waits: LockError::busy while another holder has the lock,
    // LockError::poisoned when poisoned.
    LockResult try_lock() {
        if (!mutex_.try_lock()) {
            if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(LockError::poisoned);
            return std::unexpected(LockError::busy);
        }
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(LockError::poisoned);
        }
        return Guard(this);
    }

    // Runs `fn(value)` under the lock; an exception from `fn` poisons the lock
    // and propagates. Returns fn's result, or LockError::poisoned.
    template <class F>
    auto with(F&& fn) -> std::expected<decltype(fn(std::declval<T&>())), LockError> {
        auto guard = lock();
        if (!guard) return std::unexpected(guard.error());
        if constexpr (std::is_void_v<decltype(fn(std::declval<T&>()))>) {
            fn(**guard);
            return {};
        } else {
            return fn(**guard);
        }
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

    // Marks the lock poisoned, as a failure while held would. For tests of the
    // paths that handle an unusable lock.
    void poison() { poisoned_.store(true, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace wynd::base
