#include "shell/signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wynd::shell {

namespace {

std::atomic<int> signal_pipe{-1};
struct sigaction previous_int {};
struct sigaction previous_term {};
struct sigaction previous_hup {};
bool watching_hup = false;

// Async-signal-safe: only write(2) to the watcher's pipe.
extern "C" void on_exit_signal(int) {
    int saved = errno;
    int fd = signal_pipe.load();
    if (fd >= 0) {
        char byte = 's';
        [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Wynd cannot watch for quit signals");
        return;
    }
    int expected = -1;
    if (!signal_pipe.compare_exchange_strong(expected, pipe_[1])) {
        // Another application in this process already watches; leave it be.
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    // The end of the desktop session (or of the terminal that started us)
    // arrives as SIGHUP; a process started to ignore it (nohup) keeps doing so.
    struct sigaction current_hup {};
    watching_hup = sigaction(SIGHUP, nullptr, &current_hup) == 0 && current_hup.sa_handler != SIG_IGN;
    if (watching_hup) sigaction(SIGHUP, &action, &previous_hup);
    installed_ = true;
    thread_ = std::thread([this] {
        for (;;) {
            pollfd fd{pipe_[0], POLLIN, 0};
            if (::poll(&fd, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            char bytes[16];
            ssize_t count = ::read(pipe_[0], bytes, sizeof bytes);
            if (count <= 0) {
                if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            for (ssize_t i = 0; i < count; ++i) {
                if (bytes[i] == 'q') return;
                if (on_signal_) on_signal_();
            }
        }
    });
}

SignalWatcher::~SignalWatcher() {
    if (installed_) {
        sigaction(SIGINT, &previous_int, nullptr);
        sigaction(SIGTERM, &previous_term, nullptr);
        if (watching_hup) sigaction(SIGHUP, &previous_hup, nullptr);
        signal_pipe.store(-1);
        char byte = 'q';
        [[maybe_unused]] auto written = ::write(pipe_[1], &byte, 1);
        if (thread_.joinable()) thread_.join();
    }
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

}  // namespace wynd::shell
