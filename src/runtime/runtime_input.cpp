#include "runtime/runtime_input.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

#include "base/io.hpp"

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
    if (const int error = base::write_fully(fd_, bytes.data(), bytes.size())) return base::fail(base::errno_text(error));
    return base::ok();
}

Status InputPipe::write_line(std::string_view line) {
    if (fd_ < 0) return base::fail("Bad file descriptor");
    // One writev for line and LF, so a reader never sees the line without its
    // end because of a second system call; a short write is finished by
    // write_all, the LF too when only it was left.
    char lf = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&lf, 1}};
    ssize_t n;
    do {
        n = ::writev(fd_, parts, 2);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return base::fail(base::errno_text(errno));
    const auto written = static_cast<std::size_t>(n);
    if (written >= line.size() + 1) return base::ok();
    if (written < line.size()) {
        if (auto rest = write_all(line.substr(written)); !rest) return rest;
    }
    return write_all("\n");
}

}  // namespace wynd
