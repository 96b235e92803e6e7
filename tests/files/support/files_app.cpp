#include "files/support/files_app.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace wynd::testing {

std::optional<std::string> in_child(const std::function<bool()>& prepare, const std::function<std::string()>& body) {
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

namespace wynd::testing {

std::optional<std::string> as_nobody(const std::function<std::string()>& body) {
    return in_child([] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; }, body);
}

}  // namespace wynd::testing
