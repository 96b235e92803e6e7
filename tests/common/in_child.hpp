#pragma once
// A forked child for what a test must try as another process: as another
// user, with another environment, or where a failure would end the test
// program. The child runs a copy of the test's memory and ends with _exit,
// so nothing of the test runs twice.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace wynd::testing {

// Runs `body` in a forked child (system calls only) that ends with its
// result as exit status; answers that status once the child ended, or 100
// plus the signal that ended it.
inline int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs `body` in a forked child and answers what it returned (through a
// pipe); nullopt when the child failed. `prepare` runs in the child first
// (system calls only) and ends it when it returns false.
inline std::optional<std::string> in_child(const std::function<bool()>& prepare,
                                           const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (!prepare()) ::_exit(3);
        const std::string answer = body();
        std::size_t at = 0;
        while (at < answer.size()) {
            const ssize_t n = ::write(ends[1], answer.data() + at, answer.size() - at);
            if (n <= 0) ::_exit(4);
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

}  // namespace wynd::testing
