#pragma once
// The backend's loop: the main thread, its posted tasks and its end.
//
// Threads: the loop owns the main thread, the thread that created the
// backend. `post`, `quit` and `is_main_thread` may be called from any
// thread; every other member is called on the main thread only. Tasks
// posted with `post` run on the main thread in the order they were posted,
// also while the loop is turned by `turn_loop_for` or an alert is up.

#include <chrono>
#include <functional>

namespace wynd::shell {

class Loop {
public:
    virtual ~Loop() = default;

    // Runs the loop on the main thread; calls `ready` once from inside the
    // running loop; returns the code passed to `quit`.
    virtual int run(std::function<void()> ready) = 0;
    // Any thread. Tasks posted after the loop has ended are dropped.
    virtual void post(std::function<void()> task) = 0;
    // Any thread: ends `run` with `code` once the current task returns.
    virtual void quit(int code) = 0;
    virtual bool is_main_thread() const = 0;
    // Serves posted tasks, timers and desktop events for `duration`, then
    // returns. Usable before `run` and from inside a task (setup).
    virtual void turn_loop_for(std::chrono::milliseconds duration) = 0;
    // Main thread, after `run` returned (or instead of it): drops queued
    // tasks, accepts no more, stops serving the desktop's own inputs (the
    // headless control socket), and releases what only the main thread may
    // (a real desktop's windows and web engine): the backend goes with the
    // last handle to the application, which another thread may hold (a
    // command that has just answered). The object stays usable for reads.
    virtual void shutdown() {}
};

}  // namespace wynd::shell
