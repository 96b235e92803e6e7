#pragma once
// Plain file-descriptor helpers shared by every module: the text of an errno
// value and a write that finishes what it starts.
#include <cstddef>
#include <string>

namespace wynd::base {

// The C library's text for an errno value ("No such file or directory"),
// safe to call from any thread.
std::string errno_text(int error);

// Writes all `size` bytes at `data` to `fd`, again after interruptions and
// short writes. Returns 0, or the errno of the write that failed (EIO when a
// write took nothing). Callers answer their own sentence around it.
int write_fully(int fd, const void* data, std::size_t size) noexcept;

}  // namespace wynd::base
