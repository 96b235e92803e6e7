#pragma once
// A call a module makes into a module above it, handed down once per process:
// the lower module keeps a Hook, the entry installs what the module above
// provides (main/hooks.cpp) before the application is built, and the lower
// module calls whatever is installed. Until then it holds its fallback.
// Installing again replaces the value; every value installed is kept for the
// life of the process, so a reference a caller holds never dangles. Any
// thread.
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace wynd::base {

template <class T>
class Hook {
public:
    explicit Hook(T fallback) : values_{std::move(fallback)}, current_{&values_.front()} {}
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    void install(T value) {
        std::lock_guard held(lock_);
        current_.store(&values_.emplace_back(std::move(value)), std::memory_order_release);
    }

    const T& get() const { return *current_.load(std::memory_order_acquire); }

private:
    std::mutex lock_;
    std::deque<T> values_;
    std::atomic<const T*> current_;
};

}  // namespace wynd::base
