// Helper of bench_gtk_window_list: the bare program its whole-process run is
// compared with. Lists the windows on the display with bare XCB (the same
// pipelined requests as the desktop's window list), waits 100 ms after each
// listing as the desktop's observer does while nothing moves, for the given
// seconds, then prints "<listings> <ticks> <windows>": the listings after the
// first, the CPU ticks its thread used for them (/proc/self/task/<tid>/stat)
// and the windows the last listing found. Needs an X display.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "support/bare_xcb_list.hpp"
#include "support/measure.hpp"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    wynd::bench::BareXcbList lister;
    if (!lister.ok()) {
        std::fputs("bench_gtk_bare_window_list: no X display with X-Resource.\n", stderr);
        return 1;
    }
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    // The first listing connects nothing more, but warms what a first call
    // warms; the run counts the ones after it, as the desktop's run does.
    auto listed = lister.list();
    const long before = wynd::bench::thread_cpu_ticks(::getpid(), tid);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long listings = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listed = lister.list();
        ++listings;
    }
    const long after = wynd::bench::thread_cpu_ticks(::getpid(), tid);
    std::printf("%ld %ld %zu\n", listings, after - before, listed.size());
    return 0;
}
