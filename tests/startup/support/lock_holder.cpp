// When this test program is started with WYND_TEST_LOCK_HOLDER=<file>, it acts
// as another running copy: it takes the exclusive lock on the file, writes its
// pid (unless WYND_TEST_LOCK_CONTENT gives other content), says "ready" on
// standard output and waits to be terminated. Tests start it from a hard link
// inside a fake application bundle.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct LockHolder {
    LockHolder() {
        const char* path = std::getenv("WYND_TEST_LOCK_HOLDER");
        if (path == nullptr) return;
        if (*path != '\0') {
            const int fd = ::open(path, O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) std::_Exit(3);
            const char* content = std::getenv("WYND_TEST_LOCK_CONTENT");
            const std::string text = content ? content : std::to_string(::getpid());
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) std::_Exit(4);
        }
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    }
} holder;

}  // namespace
