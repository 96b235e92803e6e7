#include "main/runtime/runtime_input.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace wynd {

InputPipe& InputPipe::operator=(InputPipe&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InputPipe::~InputPipe() {
    if (fd_ >= 0) ::close(fd_);
}

Status InputPipe::write_all(std::string_view bytes) {
    if (fd_ < 0) return base::fail("Bad file descriptor");
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return base::ok();
}

Status InputPipe::write_line(std::string_view line) {
    if (fd_ < 0) return base::fail("Bad file descriptor");
    // One writev for line and LF, so a reader never sees the line without its end
    // because of a second system call; short writes fall back to write_all.
    char lf = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&lf, 1}};
    ssize_t n;
    do {
        n = ::writev(fd_, parts, 2);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return base::fail(std::strerror(errno));
    std::size_t written = static_cast<std::size_t>(n);
    if (written == line.size() + 1) return base::ok();
    if (written < line.size()) {
        if (auto rest = write_all(line.substr(written)); !rest) return rest;
        return write_all("\n");
    }
    return base::ok();
}

Result<bool> InputPipe::write_line_now(std::string_view line) {
    if (fd_ < 0) return base::fail("Bad file descriptor");
    // Up to PIPE_BUF bytes, a write that must not wait either writes them
    // all or nothing. The flag is set only for this write: every writer
    // holds the runtime-input lock, so none sees it.
    if (line.size() + 1 > PIPE_BUF) return false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    char lf = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&lf, 1}};
    ssize_t n;
    do {
        n = ::writev(fd_, parts, 2);
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    (void)::fcntl(fd_, F_SETFL, flags);
    if (n < 0) {
        if (error == EAGAIN || error == EWOULDBLOCK) return false;
        return base::fail(std::strerror(error));
    }
    if (std::size_t(n) == line.size() + 1) return true;
    // Not expected of a pipe; the rest waits here rather than be lost.
    const std::size_t written = std::size_t(n);
    if (written < line.size()) {
        if (auto rest = write_all(line.substr(written)); !rest) return std::unexpected(rest.error());
        if (auto end = write_all("\n"); !end) return std::unexpected(end.error());
    }
    return true;
}

}  // namespace wynd
