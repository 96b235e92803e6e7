#include "base/exec/executor.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.hpp"

namespace wynd::base {
namespace {

void run_guarded(Task& task) {
    try {
        task();
    } catch (const std::exception& ex) {
        log_failure(std::string("Wynd background task failed: ") + ex.what());
    } catch (...) {
        log_failure("Wynd background task failed.");
    }
}

enum TimerStage : int { pending = 0, cancelled = 1, fired = 2 };

}  // namespace

struct TimerHandle::State {
    std::atomic<int> stage{pending};
    Task task;
};

bool TimerHandle::cancel() {
    if (!state_) return false;
    int expected = pending;
    return state_->stage.compare_exchange_strong(expected, cancelled);
}

bool TimerHandle::fired() const { return state_ && state_->stage.load() == TimerStage::fired; }

// The blocking pool outlives the executor while its threads finish, so the
// threads share it.
struct BlockingPool {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable drained;
    std::deque<Task> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
    std::size_t max_threads;
    std::chrono::steady_clock::duration idle_limit;

    static void run(std::shared_ptr<BlockingPool> pool) {
        std::unique_lock lock(pool->mutex);
        for (;;) {
            if (pool->queue.empty()) {
                if (pool->stopping) break;
                ++pool->idle;
                const bool woke = pool->work.wait_for(lock, pool->idle_limit,
                                                      [&] { return !pool->queue.empty() || pool->stopping; });
                --pool->idle;
                if (!woke) break;  // idle too long: retire
                continue;
            }
            Task task = std::move(pool->queue.front());
            pool->queue.pop_front();
            lock.unlock();
            run_guarded(task);
            task = nullptr;  // drop captures outside the lock
            lock.lock();
        }
        --pool->threads;
        pool->drained.notify_all();
    }
};

namespace {
thread_local bool task_pool_thread = false;
}  // namespace

bool Executor::on_task_pool() { return task_pool_thread; }

struct Executor::Impl {
    Clock* clock;

    // Task pool.
    std::mutex mutex;
    std::condition_variable work;
    std::deque<Task> queue;
    bool stopping = false;
    std::vector<std::thread> workers;

    std::shared_ptr<BlockingPool> blocking = std::make_shared<BlockingPool>();

    // Timers, ordered by deadline.
    std::mutex timer_mutex;
    std::condition_variable_any timer_cv;
    std::multimap<Clock::time_point, std::shared_ptr<TimerHandle::State>> timers;
    bool timers_changed = false;
    const Clock* waiting_on = nullptr;  // the clock of the timer thread's wait
    std::jthread timer_thread;

    void worker_loop() {
        task_pool_thread = true;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;  // stopping and drained
            Task task = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            run_guarded(task);
            task = nullptr;
            lock.lock();
        }
    }

    void timer_loop(std::stop_token stop, Executor& owner) {
        std::unique_lock lock(timer_mutex);
        while (!stop.stop_requested()) {
            const auto deadline = timers.empty() ? Clock::time_point::max() : timers.begin()->first;
            waiting_on = clock->current();
            clock->wait_until(timer_cv, lock, deadline, [&] {
                return timers_changed || (!timers.empty() && timers.begin()->first <= clock->now());
            }, stop);
            timers_changed = false;
            const auto now = clock->now();
            std::vector<std::shared_ptr<TimerHandle::State>> due;
            while (!timers.empty() && timers.begin()->first <= now) {
                due.push_back(std::move(timers.begin()->second));
                timers.erase(timers.begin());
            }
            if (stop.stop_requested()) break;
            lock.unlock();
            for (auto& t : due) {
                int expected = pending;
                if (t->stage.compare_exchange_strong(expected, TimerStage::fired))
                    owner.spawn([t] { t->task(); });
            }
            lock.lock();
        }
    }
};

Executor::Executor() : Executor(Options{}) {}

Executor::Executor(Options options)
    : clock_(options.clock ? options.clock : &default_clock()), impl_(std::make_unique<Impl>()) {
    impl_->clock = clock_;
    impl_->blocking->max_threads = std::max<std::size_t>(1, options.blocking_max);
    impl_->blocking->idle_limit = options.blocking_idle;
    std::size_t n = options.workers ? options.workers : std::thread::hardware_concurrency();
    n = std::max<std::size_t>(n, options.workers ? 1 : 2);
    for (std::size_t i = 0; i < n; ++i) impl_->workers.emplace_back([this] { impl_->worker_loop(); });
    impl_->timer_thread = std::jthread([this](std::stop_token stop) { impl_->timer_loop(stop, *this); });
}

Executor::~Executor() {
    impl_->timer_thread.request_stop();
    {
        std::lock_guard lock(impl_->timer_mutex);
        impl_->timers_changed = true;
    }
    impl_->timer_cv.notify_all();
    if (impl_->timer_thread.joinable()) impl_->timer_thread.join();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->work.notify_all();
    for (auto& w : impl_->workers) w.join();
    auto pool = impl_->blocking;
    std::unique_lock lock(pool->mutex);
    pool->stopping = true;
    pool->work.notify_all();
    pool->drained.wait(lock, [&] { return pool->threads == 0; });
}

void Executor::spawn(Task task) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(task));
    }
    impl_->work.notify_one();
}

void Executor::spawn_blocking(Task task) {
    auto pool = impl_->blocking;
    std::lock_guard lock(pool->mutex);
    pool->queue.push_back(std::move(task));
    // Every queued task needs a thread of its own that is free: start one
    // when the idle threads cannot take them all.
    if (pool->queue.size() > pool->idle && pool->threads < pool->max_threads) {
        ++pool->threads;
        std::thread(BlockingPool::run, pool).detach();
    }
    pool->work.notify_one();
}

TimerHandle Executor::after(Clock::duration delay, Task task) { return at(clock_->now() + delay, std::move(task)); }

TimerHandle Executor::at(Clock::time_point deadline, Task task) {
    auto state = std::make_shared<TimerHandle::State>();
    state->task = std::move(task);
    // The timer thread sleeps until the earliest deadline; it is woken only
    // when this one comes first, or when a test installed another clock
    // since it began to wait (its wait then moves to that clock). One due
    // with or after the earliest is collected when the thread wakes for it.
    bool wake = false;
    {
        std::lock_guard lock(impl_->timer_mutex);
        const auto added = impl_->timers.emplace(deadline, state);
        wake = added == impl_->timers.begin() || impl_->waiting_on != impl_->clock->current();
        if (wake) impl_->timers_changed = true;
    }
    if (wake) impl_->timer_cv.notify_all();
    return TimerHandle(state);
}

std::size_t Executor::workers() const { return impl_->workers.size(); }

std::size_t Executor::blocking_threads() const {
    std::lock_guard lock(impl_->blocking->mutex);
    return impl_->blocking->threads;
}

Executor& Executor::global() {
    // Never destroyed: blocking work (a dialog, a tool run) may still hold a
    // thread when the process exits.
    static Executor* instance = new Executor();
    return *instance;
}

}  // namespace wynd::base
