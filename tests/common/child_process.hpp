#pragma once
// A child process for tests: argument vector, environment and working folder
// given explicitly, standard input and output as pipes, standard error
// inherited (CTest keeps it with the test's output) or sent to a file. The
// helper reads lines with a time-out and ends only the process it started,
// by its pid.
//
// It is deliberately independent of the code under test (src/base's own
// spawner), so a fault there cannot hide itself in the tests.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "common/patience.hpp"

extern char** environ;

namespace wynd::testing {

using namespace std::chrono_literals;

// An environment as a table, starting from this process's own.
class Environment {
public:
    static Environment current() {
        Environment env;
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos) continue;
            env.vars_[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
        }
        return env;
    }
    Environment& set(const std::string& name, const std::string& value) {
        vars_[name] = value;
        return *this;
    }
    Environment& unset(const std::string& name) {
        vars_.erase(name);
        return *this;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
        return out;
    }

private:
    std::map<std::string, std::string> vars_;
};

// How a child ended: exit code, or the signal that ended it.
struct Ended {
    int code = -1;
    int signal = 0;
    bool exited_with(int c) const { return signal == 0 && code == c; }
};

inline std::ostream& operator<<(std::ostream& os, const Ended& e) {
    if (e.signal != 0) return os << "killed by signal " << e.signal;
    return os << "exit " << e.code;
}

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;  // argv[0] is the program's path
        Environment env = Environment::current();
        std::optional<std::filesystem::path> cwd;
        std::optional<std::filesystem::path> stderr_file;  // nullopt: inherit
    };

    explicit ChildProcess(Options options) {
        // A child that has gone away must turn writes into errors, not end
        // the test program.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        std::vector<std::string> env_entries = options.env.entries();
        std::vector<char*> argv, envp;
        for (auto& a : options.argv) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        int err_fd = -1;
        if (options.stderr_file) {
            err_fd = ::open(options.stderr_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (err_fd < 0) throw std::runtime_error("cannot open " + options.stderr_file->string());
        }
        std::string cwd = options.cwd ? options.cwd->string() : std::string();

        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (err_fd >= 0) ::dup2(err_fd, 2);
            ::signal(SIGPIPE, SIG_DFL);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        if (err_fd >= 0) ::close(err_fd);
        stdin_ = in[1];
        stdout_ = out[0];
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // A child still running when the test ends is killed (by its pid) and
    // reaped, so a failing test leaves nothing behind.
    ~ChildProcess() {
        close_stdin();
        if (stdout_ >= 0) ::close(stdout_);
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    pid_t pid() const { return pid_; }

    // Writes all of `text` to the child's standard input.
    bool write(std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::write(stdin_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void close_stdin() {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
    }

    // The next line of standard output without its LF; nullopt at end of
    // stream or when no whole line came within `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = patience) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return line;
            }
            if (eof_) return std::nullopt;
            if (!fill(deadline)) return std::nullopt;
        }
    }

    // Everything the child writes on standard output until it closes it
    // (or `timeout` passes), including what was already buffered.
    std::string read_to_end(std::chrono::milliseconds timeout = patience) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!eof_ && fill(deadline)) {
        }
        return std::exchange(buffer_, {});
    }

    // Waits for the child to end; nullopt when it still runs after `timeout`.
    std::optional<Ended> wait(std::chrono::milliseconds timeout = patience) {
        if (ended_) return ended_;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                Ended e;
                if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
                if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
                ended_ = e;
                return ended_;
            }
            if (r < 0 && errno != EINTR) return std::nullopt;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

    // Sends `sig` to the child (only to it, by its pid) while it runs.
    void signal(int sig) {
        if (!ended_) ::kill(pid_, sig);
    }

private:
    // Reads what is available before `deadline`; false on time-out.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{stdout_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) return true;
        if (r <= 0) return false;
        char chunk[4096];
        ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) {
            eof_ = true;
            return true;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
    bool eof_ = false;
    std::optional<Ended> ended_;
};

}  // namespace wynd::testing
