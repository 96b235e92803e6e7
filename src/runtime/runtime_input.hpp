#pragma once
// The runtime's standard input behind the runtime-input lock. Every writer of
// whole lines (Host::write, the link writer, publish, the snapshot writer)
// holds the lock for exactly one line, or one write of lines that belong
// together, so lines never interleave.
#include <memory>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd {

// The write end of the runtime's input pipe; closed when destroyed.
class InputPipe {
public:
    InputPipe() = default;
    explicit InputPipe(int fd) : fd_(fd) {}
    InputPipe(InputPipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InputPipe& operator=(InputPipe&& other) noexcept;
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;
    ~InputPipe();

    int fd() const { return fd_; }

    // Writes all of `bytes` (retrying short writes and EINTR). The error is
    // the system's text ("Broken pipe", ...).
    Status write_all(std::string_view bytes);

    // Writes `line` followed by one LF, as one write when it fits.
    Status write_line(std::string_view line);

private:
    int fd_ = -1;
};

// Shared by the host, the link writer thread and the snapshot writer.
using RuntimeInput = std::shared_ptr<base::Guarded<InputPipe>>;

}  // namespace wynd
