#pragma once
// The headless desktop's control surface on a Unix socket: JSON lines in,
// one answer line out per request. Each connection has a thread of its own;
// requests are handed to `handle_control_line`.
//
// The socket is created with mode 0600 (bound inside a private folder and
// moved into place, so it is never reachable with wider permissions), and a
// peer of another user is refused. An existing socket file nobody listens on
// is replaced; any other existing file is left alone and the server does not
// start.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

#include "base/error.hpp"

namespace wynd::headless {

class ControlServer {
public:
    using Handler = std::function<std::string(std::string_view line)>;

    static Result<std::unique_ptr<ControlServer>> start(std::string path, Handler handler);
    ~ControlServer();

    const std::string& path() const { return path_; }
    // Stops accepting, ends every connection once its current request is
    // answered, removes the socket file and joins the threads.
    void stop();

private:
    ControlServer(std::string path, int listener, Handler handler);
    void accept_loop();
    void serve(int fd);

    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    Handler handler_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    struct Connection {
        int fd;
        std::thread thread;
    };
    std::list<Connection> connections_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace wynd::headless
