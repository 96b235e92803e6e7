#include "base/io.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace wynd::base {

std::string errno_text(int error) {
    char buffer[256];
    // GNU strerror_r: the text may live in `buffer` or elsewhere.
    return ::strerror_r(error, buffer, sizeof buffer);
}

int write_fully(int fd, const void* data, std::size_t size) noexcept {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace wynd::base
