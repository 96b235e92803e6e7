#include "app/channel_startup/handoff_socket.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <stdio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wynd::channel_startup {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxAnswer = 4096;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno) + "."; }

Result<sockaddr_un> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return base::fail("The handoff socket path " + text + " is too long for a Unix socket.");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// What a connection attempt tells about the socket file at an address.
enum class Probe {
    listening,  // a live listener (also one whose backlog is full)
    stale,      // a socket file nobody listens on, or none at all any more
    unknown,    // could not tell (no permission, …)
};

// Non-blocking, so a live listener that does not accept cannot hold the
// caller up: a full backlog answers EAGAIN, which still means it lives.
Probe probe(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Probe::unknown;
    int result = -1;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    if (result == 0 || error == EAGAIN) return Probe::listening;
    return error == ECONNREFUSED || error == ENOENT ? Probe::stale : Probe::unknown;
}

int remaining_ms(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline; with `wake` >= 0 also ends
// when that descriptor becomes readable. True when `fd` is ready.
bool wait_for(int fd, short events, SteadyClock::time_point deadline, int wake = -1) {
    for (;;) {
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, wake >= 0 ? 2 : 1, left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) return false;
        if (wake >= 0 && fds[1].revents != 0) return false;
        return fds[0].revents != 0;
    }
}

bool send_all(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads one line (without its LF) of at most `limit` bytes before the
// deadline. nullopt when the peer closed, failed, was too slow or too long;
// `too_long` tells the last apart.
std::optional<std::string> read_line(int fd, std::size_t limit, SteadyClock::time_point deadline, int wake,
                                     bool& too_long) {
    too_long = false;
    std::string line;
    char buffer[4096];
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline, wake)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::nullopt;
        }
        if (n == 0) return std::nullopt;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const auto end = chunk.find('\n');
        line.append(chunk.substr(0, end));
        if (line.size() > limit) {
            too_long = true;
            return std::nullopt;
        }
        if (end != std::string_view::npos) return line;
    }
}

bool same_user(int fd, pid_t* pid = nullptr) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    if (pid != nullptr) *pid = peer.pid;
    return peer.uid == ::getuid();
}

// Moves the staged socket to `path` without ever removing anything there but
// a socket file nobody listens on: whatever is in the way is first moved
// into the private `folder` and looked at there; anything else goes back.
bool put_in_place(const std::string& staged, const std::filesystem::path& path, const std::string& folder) {
    // As short as the staged name, so it fits a socket address whenever the
    // staged one does.
    const std::string aside = folder + "/o";
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            return false;
        }
        struct stat moved {};
        auto moved_address = address_of(aside);
        const bool stale = ::lstat(aside.c_str(), &moved) == 0 && S_ISSOCK(moved.st_mode) && moved_address &&
                           probe(*moved_address) == Probe::stale;
        if (!stale) {
            // Not ours to remove: put it back (it stays in the private
            // folder if something else took its place meanwhile).
            ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
            errno = EEXIST;
            return false;
        }
        ::unlink(aside.c_str());
    }
    errno = EEXIST;
    return false;
}

}  // namespace

std::filesystem::path handoff_path(const std::filesystem::path& home) { return home / ".wynd" / "desktop.sock"; }

Result<std::unique_ptr<HandoffServer>> HandoffServer::start(std::filesystem::path path, Handler handler,
                                                            Options options) {
    auto address = address_of(path);
    if (!address) return std::unexpected(address.error());

    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return base::fail("The handoff socket path " + path.string() + " holds something that is not a socket.");
        switch (probe(*address)) {
        case Probe::listening:
            return base::fail("Another program already listens on the handoff socket " + path.string() + ".");
        case Probe::unknown:
            return base::fail("The handoff socket " + path.string() + " is in use and cannot be replaced.");
        case Probe::stale:
            break;  // a copy that died left it: replaced below
        }
    }

    // Bind inside a private folder beside the target, protect, listen, then
    // move into place (which also replaces a socket file a dead copy left).
    const auto parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::string folder = (parent / ".hXXXXXX").string();
    if (!::mkdtemp(folder.data())) return base::fail(system_error("The handoff socket cannot be made"));
    const std::string staged = folder + "/s";
    // Leaves in place anything moved aside that could not go back.
    auto cleanup = [&] {
        ::unlink(staged.c_str());
        ::rmdir(folder.c_str());
    };
    auto staged_address = address_of(staged);
    if (!staged_address) {
        cleanup();
        return std::unexpected(staged_address.error());
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        const auto message = system_error("The handoff socket cannot be made");
        cleanup();
        return base::fail(message);
    }
    auto fail = [&](const std::string& what) -> Result<std::unique_ptr<HandoffServer>> {
        const auto message = system_error(what);
        ::close(listener);
        cleanup();
        return base::fail(message);
    };
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&*staged_address), sizeof *staged_address) != 0)
        return fail("The handoff socket cannot be bound");
    if (::chmod(staged.c_str(), 0600) != 0) return fail("The handoff socket cannot be protected");
    if (::listen(listener, 8) != 0) return fail("The handoff socket cannot listen");
    // The file is known by the staged one (a rename keeps it): looked at
    // after the move it could already be another copy's.
    struct stat placed {};
    if (::lstat(staged.c_str(), &placed) != 0) return fail("The handoff socket cannot be made");
    if (!put_in_place(staged, path, folder)) return fail("The handoff socket cannot be put in place");
    ::rmdir(folder.c_str());

    std::unique_ptr<HandoffServer> server(new HandoffServer(std::move(path), listener, std::move(handler), options));
    server->device_ = placed.st_dev;
    server->inode_ = placed.st_ino;
    if (::pipe2(server->wake_, O_CLOEXEC) != 0) return base::fail(system_error("The handoff socket cannot start"));
    server->thread_ = std::thread([raw = server.get()] { raw->accept_loop(); });
    return server;
}

HandoffServer::HandoffServer(std::filesystem::path path, int listener, Handler handler, Options options)
    : path_(std::move(path)), listener_(listener), handler_(std::move(handler)), options_(options) {}

HandoffServer::~HandoffServer() { stop(); }

void HandoffServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0 || stopping_) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors (or memory) the listener stays readable:
            // pause instead of spinning, still ending at once on stop.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                pollfd wake{wake_[0], POLLIN, 0};
                ::poll(&wake, 1, 100);
            }
            continue;
        }
        // Only this user's own launches may hand anything over.
        if (same_user(fd)) serve(fd);
        ::close(fd);
    }
}

void HandoffServer::serve(int fd) {
    const auto deadline = SteadyClock::now() + options_.read_limit;
    bool too_long = false;
    const auto line = read_line(fd, kHandoffMaxLine, deadline, wake_[0], too_long);
    if (!line) {
        if (too_long) send_all(fd, encode_answer(base::fail("The launch request is too long.")) + "\n", deadline);
        return;
    }
    auto request = decode_request(*line);
    HandoffAnswer outcome = request ? Status{} : Status{std::unexpected(request.error())};
    if (request) {
        try {
            outcome = handler_(std::move(*request));
        } catch (const std::exception& error) {
            outcome = Status(base::fail(std::string("The launch request failed: ") + error.what()));
        } catch (...) {
            outcome = Status(base::fail("The launch request failed."));
        }
    }
    send_all(fd, encode_answer(outcome) + "\n", SteadyClock::now() + std::chrono::milliseconds(500));
}

void HandoffServer::stop() {
    if (stopping_.exchange(true)) return;
    if (wake_[1] >= 0) {
        const char byte = 'q';
        [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // A later copy may already have put its own socket there.
    struct stat current {};
    if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == device_ && current.st_ino == inode_)
        ::unlink(path_.c_str());
}

HandoffAnswer hand_off(const std::filesystem::path& path, pid_t holder, const LaunchRequest& request,
                       std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    auto address = address_of(path);
    if (!address) return Status(std::unexpected(address.error()));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return Status(base::fail("The running copy takes no launches."));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Status(base::fail(system_error("The running copy cannot be reached")));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A full backlog answers EAGAIN at once: try again until the deadline.
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && remaining_ms(deadline) > 0) {
            ::poll(nullptr, 0, 10);
            continue;
        }
        return Status(base::fail(system_error("The running copy cannot be reached")));
    }
    pid_t listener = 0;
    if (!same_user(fd, &listener) || (holder > 0 && listener != holder))
        return Status(base::fail("The handoff socket does not belong to the running copy."));
    if (!send_all(fd, encode_request(request) + "\n", deadline))
        return Status(base::fail("The running copy did not take the launch request."));
    bool too_long = false;
    const auto answer = read_line(fd, kMaxAnswer, deadline, -1, too_long);
    if (!answer) return Status(base::fail("The running copy did not answer in time."));
    return decode_answer(*answer);
}

}  // namespace wynd::channel_startup
