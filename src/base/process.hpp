#pragma once
// Child processes. One helper starts every child: explicit argument vector,
// explicit environment, working folder, standard streams as pipes, inherited
// or the null device. In the child every descriptor other than 0, 1 and 2 is
// closed on exec, the child leads a process group of its own, and SIGPIPE and
// SIGXFSZ are back to their default actions. The parent owns the child: it waits for it by
// its pid only; nothing here reaps children it did not start.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/types.h>

#include "base/error.hpp"

namespace wynd::base {

// An owned file descriptor, closed when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset(int fd = -1);

    // A close-on-exec duplicate.
    Result<UniqueFd> duplicate() const;

private:
    int fd_ = -1;
};

// A close-on-exec pipe: `read` and `write` ends.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};
Result<Pipe> make_pipe();

// Writes all of `bytes` to `fd`, retrying after EINTR and short writes.
Status write_all(int fd, std::string_view bytes);

// What a standard stream of the child is connected to.
enum class Stdio {
    inherit,  // the parent's own descriptor
    pipe,     // a new pipe; the parent's end is in the Child
    null,     // /dev/null
};

// The environment of a child, variable by variable. It is passed exactly as
// given: nothing is added from the parent's environment.
using Environment = std::map<std::string, std::string>;

// The parent's current environment as a table (a start for callers that pass
// it on with changes).
Environment current_environment();

struct SpawnOptions {
    std::filesystem::path program;              // absolute path, or a name looked up in PATH of `env` (else of the parent)
    std::vector<std::string> args;              // argv[1..]; argv[0] is `program`
    std::optional<Environment> env;             // nullopt: the parent's environment
    std::optional<std::filesystem::path> cwd;   // nullopt: the parent's folder
    Stdio stdin_mode = Stdio::null;
    Stdio stdout_mode = Stdio::inherit;
    Stdio stderr_mode = Stdio::inherit;
    // Descriptor to put at the child's 0/1/2 instead of the mode above (not
    // owned; the parent keeps it).
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    // The child leads a new process group (setpgid(0, 0)).
    bool new_process_group = true;
    // When set, the child asks to receive this signal when the parent
    // process ends (PR_SET_PDEATHSIG: it is started from a thread that lasts
    // as long as the process, whichever thread asks), and exits at once when
    // the parent is already gone before exec.
    std::optional<int> parent_death_signal;
    // When set, the child's soft and hard file-size limits (RLIMIT_FSIZE),
    // in bytes; a write past it ends the child with SIGXFSZ. Setting it
    // fails the spawn when the child may not lower its limits to it.
    std::optional<rlim_t> file_size_limit;
};

// How a child ended.
struct ExitStatus {
    int code = -1;     // exit code when exited normally, else -1
    int signal = 0;    // terminating signal, else 0
    bool success() const { return code == 0; }
    bool exited() const { return code >= 0; }
};

// A started child. Dropping it closes the parent's pipe ends; it neither kills
// nor waits for the child (call `kill` and `wait` when that is wanted).
class Child {
public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();

    pid_t pid() const { return pid_; }

    // The parent's pipe ends (empty when that stream is not a pipe). Take
    // them with std::move to hand them to other threads.
    UniqueFd stdin_pipe;   // write end
    UniqueFd stdout_pipe;  // read end
    UniqueFd stderr_pipe;  // read end

    // Waits until the child ends. Reaps only this child. After it ended once
    // the same status is returned again.
    Result<ExitStatus> wait();

    // Waits at most `timeout` (real time); nullopt when still running.
    Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);

    // Reaps the child when it has ended, without waiting.
    Result<std::optional<ExitStatus>> try_wait();

    // Whether the child has ended, without reaping it: until it is reaped
    // its pid, and the id of the group it leads, stay reserved.
    Result<bool> has_ended();

    // Sends `sig` to the child (not its group). Does nothing once reaped.
    Status kill(int sig = SIGKILL);

    // Sends `sig` to the child's process group (its own group when it was
    // started with new_process_group). Does nothing once reaped.
    Status kill_group(int sig = SIGKILL);

    // Whether the child was reaped.
    bool reaped() const { return status_.has_value(); }

private:
    friend Result<Child> spawn(SpawnOptions options);
    pid_t pid_ = -1;
    UniqueFd pidfd_;
    bool own_group_ = false;
    std::optional<ExitStatus> status_;
};

// Starts a child. Error: one sentence naming the program and the reason
// (also when exec fails in the child, e.g. a missing program).
Result<Child> spawn(SpawnOptions options);

// Waits at most `timeout` for `pid`, a child of this process, to end,
// without reaping it. False when it still runs at the deadline, or when it is
// no child of this process (any more).
bool wait_ended(pid_t pid, std::chrono::milliseconds timeout);

// Sets SIGPIPE to be ignored in this process, so a write to a closed pipe
// fails with EPIPE instead of ending the process. The desktop calls it at
// start; children get the default action back.
void ignore_sigpipe();

}  // namespace wynd::base
