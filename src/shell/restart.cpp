#include "shell/restart.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/executable.hpp"

namespace wynd::shell {

namespace {

// Descriptors a library opened without close-on-exec must not reach the new
// image: it would hold them (sockets, the peers of child processes) for good.
void close_on_exec_above_stderr() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own || fd > INT_MAX) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) (void)::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}

}  // namespace

Status start_again(const std::vector<std::string>& argv) {
    const auto& executable = base::executable_path();
    if (!executable) return base::fail("Wynd's executable could not be found.");
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    if (args.empty()) args.push_back(const_cast<char*>(executable->c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    close_on_exec_above_stderr();
    ::execv(executable->c_str(), args.data());
    return base::fail("Wynd could not start " + executable->string() + " again: " + std::strerror(errno) + ".");
}

}  // namespace wynd::shell
