#pragma once
// SIGINT, SIGTERM and SIGHUP (the desktop session or the terminal ending)
// while the application runs: each one calls `on_signal` on a watcher thread
// of its own (which asks the loop for an orderly exit). SIGHUP is left alone
// when the process was started ignoring it (nohup).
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
