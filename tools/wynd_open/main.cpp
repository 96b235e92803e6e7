// wynd-open: opens an application bundle, as the relaunch helper needs it.
//
//   wynd-open <bundle> [--args <arg>…]
//
// Reads CFBundleExecutable from <bundle>/Contents/Info.plist (one plain file
// name, by the rule of app/relaunch/bundle_executable.hpp), starts
// <bundle>/Contents/MacOS/<name> with the arguments after --args in a new
// session, its standard streams on /dev/null, and exits 0 once that program
// is running. When the bundle names no executable or it cannot be started,
// it exits 1 with the reason on standard error. A close-on-exec pipe tells
// the two apart: a successful exec closes it without a word, a failed one
// sends the error number through it first.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/relaunch/bundle_executable.hpp"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "wynd-open: %s\n", text.c_str());
    return 1;
}

[[noreturn]] void child_fail(int report, int error) {
    ssize_t written;
    do {
        written = ::write(report, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
    ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc > 2 && std::strcmp(argv[2], "--args") != 0))
        return fail("usage: wynd-open <bundle> [--args <argument>...]");
    const std::filesystem::path bundle = argv[1];
    const auto executable = wynd::relaunch::bundle_executable(bundle);
    if (!executable) return fail(bundle.string() + " names no executable in Contents/Info.plist.");

    std::vector<char*> args{const_cast<char*>(executable->c_str())};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) return fail(std::string("cannot start ") + executable->string() + ": " + std::strerror(errno));
    if (pid == 0) {
        ::close(report[0]);
        if (::setsid() < 0) child_fail(report[1], errno);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) child_fail(report[1], errno);
        for (int fd = 0; fd <= 2; ++fd)
            if (::dup2(null, fd) < 0) child_fail(report[1], errno);
        if (null > 2) ::close(null);
#ifdef SYS_close_range
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
        ::execv(executable->c_str(), args.data());
        child_fail(report[1], errno);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == 0) return 0;  // the exec closed the pipe: the program runs
    if (got != static_cast<ssize_t>(sizeof error))
        return fail("cannot start " + executable->string() + ": the start was not confirmed.");
    // The child ended without running the program: reap it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail("cannot start " + executable->string() + ": " + std::strerror(error) + ".");
}
