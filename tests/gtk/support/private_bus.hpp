#pragma once
// A private dbus-daemon for a test, so tests running side by side never meet
// on a bus.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/temp_dir.hpp"

namespace wynd::testing {

// A message bus of the test's own: no services to start, everyone may own
// any name and send to anyone.
class PrivateBus {
public:
    PrivateBus() {
        auto config = dir_.path() / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir_.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_ends[0]);
            auto print = "--print-address=" + std::to_string(pipe_ends[1]);
            auto file = "--config-file=" + config.string();
            // Quiet: as root it warns that it cannot raise its file limit.
            int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, 2);
            ::execlp("dbus-daemon", "dbus-daemon", file.c_str(), "--nofork", print.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipe_ends[1]);
        char buffer[512];
        std::string line;
        ssize_t got = 0;
        while (line.find('\n') == std::string::npos && (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<std::size_t>(got));
        ::close(pipe_ends[0]);
        if (auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace wynd::testing
