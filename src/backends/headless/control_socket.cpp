#include "backends/headless/control_socket.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/line_reader.hpp"

namespace wynd::headless {

namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno) + "."; }

Result<sockaddr_un> address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return base::fail("The control socket path " + path + " is too long for a Unix socket.");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether something listens on the socket at `path`.
bool someone_listens(const sockaddr_un& address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    bool listens = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return listens;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Result<std::unique_ptr<ControlServer>> ControlServer::start(std::string path, Handler handler) {
    auto address = address_of(path);
    if (!address) return std::unexpected(address.error());

    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return base::fail("The control socket path " + path + " holds something that is not a socket.");
        if (someone_listens(*address))
            return base::fail("Another program already listens on the control socket " + path + ".");
    }

    // Bind inside a private folder beside the target and move the socket
    // into place once it has mode 0600: it is never reachable with wider
    // permissions, whatever the process's file-creation mask.
    std::filesystem::path target(path);
    std::string folder_template =
        (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) / ".wynd-control-XXXXXX";
    if (!::mkdtemp(folder_template.data())) return base::fail(system_error("The control socket cannot be made"));
    std::string staged = folder_template + "/s";
    auto cleanup = [&] {
        ::unlink(staged.c_str());
        ::rmdir(folder_template.c_str());
    };
    auto staged_address = address_of(staged);
    if (!staged_address) {
        cleanup();
        return std::unexpected(staged_address.error());
    }
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        cleanup();
        return base::fail(system_error("The control socket cannot be made"));
    }
    auto fail = [&](const std::string& what) -> Result<std::unique_ptr<ControlServer>> {
        auto message = system_error(what);
        ::close(listener);
        cleanup();
        return base::fail(message);
    };
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&*staged_address), sizeof *staged_address) != 0)
        return fail("The control socket cannot be bound");
    if (::chmod(staged.c_str(), 0600) != 0) return fail("The control socket cannot be protected");
    if (::listen(listener, 8) != 0) return fail("The control socket cannot listen");
    if (::rename(staged.c_str(), path.c_str()) != 0) return fail("The control socket cannot be put in place");
    ::rmdir(folder_template.c_str());

    auto server = std::unique_ptr<ControlServer>(new ControlServer(std::move(path), listener, std::move(handler)));
    struct stat placed {};
    if (::stat(server->path_.c_str(), &placed) == 0) {
        server->device_ = placed.st_dev;
        server->inode_ = placed.st_ino;
    }
    if (::pipe2(server->wake_, O_CLOEXEC) != 0) return base::fail(system_error("The control socket cannot start"));
    server->acceptor_ = std::thread([raw = server.get()] { raw->accept_loop(); });
    return server;
}

ControlServer::ControlServer(std::string path, int listener, Handler handler)
    : path_(std::move(path)), listener_(listener), handler_(std::move(handler)) {}

ControlServer::~ControlServer() { stop(); }

void ControlServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents || stopping_) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Only this user may drive the desktop.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Forget connections that have ended.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->fd < 0) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto& connection = connections_.emplace_back(Connection{fd, {}});
        connection.thread = std::thread([this, &connection, fd] {
            serve(fd);
            std::lock_guard lock(mutex_);
            ::close(fd);
            connection.fd = -1;
        });
    }
}

void ControlServer::serve(int fd) {
    base::LineReader reader(fd);
    for (;;) {
        auto line = reader.read_line();
        if (!line) {
            // An overlong line: answer it and read on; a read error ends.
            if (line.error().starts_with("A line is longer")) {
                if (!write_all(fd, "{\"err\":\"" + line.error() + "\"}\n")) return;
                continue;
            }
            return;
        }
        if (!*line) return;  // the peer closed
        std::string reply;
        try {
            reply = handler_(**line);
        } catch (const std::exception& error) {
            reply = std::string("{\"err\":\"The request failed.\"}");
        }
        reply += '\n';
        if (!write_all(fd, reply)) return;
        if (stopping_) return;
    }
}

void ControlServer::stop() {
    if (stopping_.exchange(true)) return;
    if (wake_[1] >= 0) {
        char byte = 'q';
        [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
        // End every connection's reading; an answer being written still
        // goes out (only the reading half is shut).
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_)
            if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RD);
    }
    for (auto& connection : connections_)
        if (connection.thread.joinable()) connection.thread.join();
    connections_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    for (int& fd : wake_)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    // Remove the socket file only when it is still ours.
    struct stat current {};
    if (::stat(path_.c_str(), &current) == 0 && current.st_dev == device_ && current.st_ino == inode_)
        ::unlink(path_.c_str());
}

}  // namespace wynd::headless
