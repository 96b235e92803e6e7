#pragma once
// A client of a Unix-socket line protocol for tests: connect to a path, send
// one line, read one line with a time-out.

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace wynd::testing {

class LineSocket {
public:
    LineSocket() = default;
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;
    LineSocket(LineSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), buffer_(std::move(o.buffer_)) {}
    ~LineSocket() { close(); }

    // Connects to `path`, retrying until `timeout` (the server may still be
    // starting). False when it never accepted.
    bool connect(const std::string& path, std::chrono::milliseconds timeout) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
        path.copy(addr.sun_path, path.size());
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            close();
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) throw std::runtime_error("socket failed");
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
            if (std::chrono::steady_clock::now() >= deadline) {
                close();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool send_line(std::string_view line) {
        std::string text(line);
        text += '\n';
        std::string_view rest = text;
        while (!rest.empty()) {
            ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next line without its LF; nullopt at end of stream or time-out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return std::nullopt;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // One request line, one answer line.
    std::optional<std::string> exchange(std::string_view line, std::chrono::milliseconds timeout) {
        if (!send_line(line)) return std::nullopt;
        return read_line(timeout);
    }

    // The process at the other end of the connection (-1 when unknown).
    pid_t peer_pid() const {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return -1;
        return peer.pid;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace wynd::testing
