#pragma once
// The executor: where asynchronous work runs.
//   - A task pool of fixed worker threads for short work (`spawn`, `submit`).
//     Tasks run in the order they were spawned when one worker is free; with
//     several workers, tasks spawned one after another may overlap.
//   - A blocking pool for work that holds a thread for long (dialogs, drags,
//     tool runs, file and network I/O: `spawn_blocking`, `submit_blocking`).
//     It never starves: when every blocking thread is busy a new one starts
//     (up to a high ceiling); threads idle for a while retire.
//   - Timers (`after`) that run a task on the task pool once a delay has
//     passed on the executor's clock, and can be cancelled.
//   - Continuations (`when_ready`) that run a task on the task pool once a
//     future has its value, with no thread waiting for it meanwhile.
// Every call is thread-safe. An exception that escapes a task is caught and
// reported on standard error; the executor goes on.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/clock.hpp"
#include "base/exec/future.hpp"

namespace wynd::base {

using Task = std::function<void()>;

// Cancels a timer. Copies refer to the same timer.
class TimerHandle {
public:
    TimerHandle() = default;
    // Stops the timer if it has not started running. Returns true when this
    // call stopped it (its task will never run).
    bool cancel();
    // Whether the task has started or finished running.
    bool fired() const;

    struct State;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

class Executor {
public:
    struct Options {
        std::size_t workers = 0;              // 0: the machine's hardware threads (at least 2)
        std::size_t blocking_max = 512;       // ceiling of the blocking pool
        Clock::duration blocking_idle = std::chrono::seconds(10);  // real time before an idle blocking thread retires
        Clock* clock = nullptr;               // nullptr: default_clock() at construction
    };

    Executor();
    explicit Executor(Options options);
    // Stops timers (unfired ones never run), lets queued and running tasks
    // finish, and joins every thread.
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs `task` on the task pool.
    void spawn(Task task);

    // Runs `task` on the blocking pool; starts a thread when none is free.
    void spawn_blocking(Task task);

    // Runs `fn` on the task pool; its result comes through the future. A task
    // that throws abandons its future (WaitError::abandoned).
    template <class F>
    auto submit(F fn) -> Future<std::invoke_result_t<F>> {
        return wrap(std::move(fn), [this](Task t) { spawn(std::move(t)); });
    }

    // Runs `fn` on the blocking pool, with its result through the future.
    template <class F>
    auto submit_blocking(F fn) -> Future<std::invoke_result_t<F>> {
        return wrap(std::move(fn), [this](Task t) { spawn_blocking(std::move(t)); });
    }

    // Runs `then` on the task pool with the future's outcome once it is
    // there: the value, or WaitError::abandoned when the promise is dropped
    // without one. No thread waits meanwhile, so this is how a task goes on
    // after work it handed elsewhere (the blocking pool, a system callback)
    // without holding its worker. A promise kept but never set keeps `then`
    // for as long as it lives. The executor must outlive the promise.
    template <class T, class F>
    void when_ready(Future<T> future, F then) {
        using Outcome = typename Future<T>::Outcome;
        auto held = std::make_shared<F>(std::move(then));
        future.on_ready([this, held](Outcome outcome) {
            auto given = std::make_shared<Outcome>(std::move(outcome));
            spawn([held, given] { (*held)(std::move(*given)); });
        });
    }

    // Runs `task` on the task pool once `delay` has passed on the clock.
    TimerHandle after(Clock::duration delay, Task task);

    // Runs `task` at `deadline` on the clock.
    TimerHandle at(Clock::time_point deadline, Task task);

    Clock& clock() const { return *clock_; }

    // Threads of the task pool (fixed at construction).
    std::size_t workers() const;

    // Threads of the blocking pool right now (busy or idle). For tests.
    std::size_t blocking_threads() const;

    // Whether the calling thread is a task-pool worker of any executor
    // (where waiting for a lock could starve the pool).
    static bool on_task_pool();

    // The process-wide executor, made on first use, on default_clock() (so
    // its timers follow a clock installed by a test).
    static Executor& global();

private:
    template <class F, class Post>
    auto wrap(F fn, Post post) -> Future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<Promise<R>>(*clock_);
        auto future = promise->future();
        // The function and its captures are gone before the result is set:
        // a waiter that has the result may release what it shares with them
        // and rely on being the last owner. (A capture holding the last
        // handle to the application would otherwise end the desktop on this
        // pool thread, while its own thread goes on.) A throwing function is
        // dropped too, before the promise is abandoned.
        post([promise, held = std::optional<F>(std::move(fn))]() mutable {
            struct Drop {
                std::optional<F>& fn;
                ~Drop() { fn.reset(); }
            };
            if constexpr (std::is_void_v<R>) {
                {
                    Drop drop{held};
                    (*held)();
                }
                promise->set_value();
            } else {
                std::optional<R> value;
                {
                    Drop drop{held};
                    value.emplace((*held)());
                }
                promise->set_value(std::move(*value));
            }
        });
        return future;
    }

    struct Impl;
    Clock* clock_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wynd::base
