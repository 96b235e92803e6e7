#pragma once
// SIGINT and SIGTERM while the application runs: each one calls `on_signal`
// on a watcher thread of its own (which asks the loop for an orderly exit).
// The previous handlers come back when the watcher goes away. One watcher
// at a time per process.

#include <functional>
#include <thread>

namespace wynd::shell {

class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void()> on_signal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    std::function<void()> on_signal_;
    int pipe_[2] = {-1, -1};
    bool installed_ = false;
    std::thread thread_;
};

}  // namespace wynd::shell
