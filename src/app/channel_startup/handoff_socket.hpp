#pragma once
// The private socket beside `desktop.lock` through which a second launch of
// the running copy hands over its URLs (or a plain reopen) and exits.
//
// The running copy creates it right after taking the lock and before writing
// its process id into the lock file, so whoever reads a process id there
// also finds the socket. It is bound inside a private 0700 folder, given mode
// 0600 and only then renamed into place, so it is never reachable with wider
// permissions. A socket file left by a copy that died is replaced; a live
// listener (looked at without waiting on it), a socket file that cannot be
// looked at, or anything that is not a socket is left alone (and the running
// copy then takes no handoffs). Peers of another user are refused. The file
// is removed when the server stops, only while it is still the one this
// server placed.
//
// The second launch connects only to a socket file of its own user whose
// listener is the process holding the lock, so its URLs (which may carry
// sign-in codes) never reach another program.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <sys/types.h>

#include "app/channel_startup/handoff_message.hpp"
#include "base/error.hpp"

namespace wynd::channel_startup {

// `<home>/.wynd/desktop.sock`.
std::filesystem::path handoff_path(const std::filesystem::path& home);

class HandoffServer {
public:
    // Called on the server's thread with each well-formed request; its
    // outcome is the answer the second launch gets (a plain Status, or the
    // "closing" refusal of a copy that has begun to end).
    using Handler = std::function<HandoffAnswer(LaunchRequest request)>;

    struct Options {
        // How long one peer may take to send its line.
        std::chrono::milliseconds read_limit{2000};
    };

    static Result<std::unique_ptr<HandoffServer>> start(std::filesystem::path path, Handler handler,
                                                        Options options);
    static Result<std::unique_ptr<HandoffServer>> start(std::filesystem::path path, Handler handler) {
        return start(std::move(path), std::move(handler), Options{});
    }
    ~HandoffServer();
    HandoffServer(const HandoffServer&) = delete;
    HandoffServer& operator=(const HandoffServer&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Stops taking requests, joins the thread and removes the socket file
    // when it is still ours. Idempotent.
    void stop();

private:
    HandoffServer(std::filesystem::path path, int listener, Handler handler, Options options);
    void accept_loop();
    void serve(int fd);

    std::filesystem::path path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    Handler handler_;
    Options options_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// The second launch's side: sends `request` to the socket at `path` and waits
// at most `timeout` for the answer. `holder` is the process that holds the
// lock; the listener must be that process (and of this user). Success means
// the running copy took the request; a "closing" refusal, that it has begun
// to end and takes no more launches.
HandoffAnswer hand_off(const std::filesystem::path& path, pid_t holder, const LaunchRequest& request,
                std::chrono::milliseconds timeout);

}  // namespace wynd::channel_startup
