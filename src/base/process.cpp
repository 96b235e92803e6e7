#include "base/process.hpp"
#include "base/io.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace wynd::base {
namespace {


// Moves `fd` above the standard streams so the child's dup2 onto 0, 1 and 2
// never overwrites a source it still needs.
Result<UniqueFd> above_stdio(UniqueFd fd) {
    if (!fd || fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail("Could not prepare a descriptor: " + base::errno_text(errno) + ".");
    return UniqueFd(moved);
}

std::optional<std::string> find_in_path(const std::string& name, const std::optional<Environment>& env) {
    std::string path;
    if (env) {
        auto it = env->find("PATH");
        if (it != env->end()) path = it->second;
    } else if (const char* p = ::getenv("PATH")) {
        path = p;
    }
    if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A thread that lives as long as the process. Children that ask for a
// parent-death signal are started here when asked for on any thread but the
// main one: the kernel sends that signal when the thread that started them
// ends, so starting them on a pool thread that later retires would kill the
// child early.
void run_on_spawner_thread(const std::function<void()>& job) {
    struct Spawner {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>*> jobs;
        std::deque<std::function<void()>*> done;
    };
    static Spawner* spawner = [] {
        auto* s = new Spawner;
        std::thread([s] {
            std::unique_lock lock(s->mutex);
            for (;;) {
                s->cv.wait(lock, [&] { return !s->jobs.empty(); });
                auto* j = s->jobs.front();
                s->jobs.pop_front();
                lock.unlock();
                (*j)();
                lock.lock();
                s->done.push_back(j);
                s->cv.notify_all();
            }
        }).detach();
        return s;
    }();
    std::function<void()> mine = job;
    std::unique_lock lock(spawner->mutex);
    spawner->jobs.push_back(&mine);
    spawner->cv.notify_all();
    spawner->cv.wait(lock, [&] {
        for (auto it = spawner->done.begin(); it != spawner->done.end(); ++it)
            if (*it == &mine) {
                spawner->done.erase(it);
                return true;
            }
        return false;
    });
}

// Everything the child needs, prepared before it starts: until exec the child
// only makes async-signal-safe calls and writes to no memory of the parent.
struct Plan {
    std::string program;
    std::vector<std::string> arg_storage;
    std::vector<std::string> env_storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
    bool explicit_env = false;
    std::optional<std::string> cwd;
    int stdio[3] = {-1, -1, -1};  // descriptor for 0, 1, 2, or -1 to leave it
    bool new_group = true;
    int death_signal = 0;
    bool limit_file_size = false;
    rlim_t file_size_limit = 0;
    pid_t parent = 0;
    int error_fd = -1;  // write end: errno of a failed step
};

[[noreturn]] void child_fail(int error_fd, int err) {
    ssize_t ignored = ::write(error_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void run_child(const Plan& plan) {
    // The child shares the parent's memory until exec (see start_child), so
    // no handler of the parent may run here: every caught signal goes back
    // to its default before the mask, blocked by the parent, is cleared.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;  // one the C library keeps for itself
        const bool caught = (current.sa_flags & SA_SIGINFO) != 0 ||
                            (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        // SIGPIPE and SIGXFSZ may be ignored by the desktop; a child gets
        // their default actions back, so a write past its file-size limit
        // ends it instead of failing quietly.
        if (caught || sig == SIGPIPE || sig == SIGXFSZ) ::sigaction(sig, &dfl, nullptr);
    }
    if (plan.limit_file_size) {
        const struct rlimit limit {plan.file_size_limit, plan.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail(plan.error_fd, errno);
    }
    if (plan.death_signal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, plan.death_signal) != 0) child_fail(plan.error_fd, errno);
        // The parent may have died before the request took effect.
        if (::getppid() != plan.parent) ::_exit(1);
    }
    if (plan.new_group && ::setpgid(0, 0) != 0) child_fail(plan.error_fd, errno);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < 3; ++target) {
        const int source = plan.stdio[target];
        if (source < 0) continue;
        if (::dup2(source, target) < 0) child_fail(plan.error_fd, errno);
    }
    // Descriptors that some library opened without close-on-exec must not
    // leak into the child either.
#ifdef SYS_close_range
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    if (plan.cwd && ::chdir(plan.cwd->c_str()) != 0) child_fail(plan.error_fd, errno);
    ::execve(plan.program.c_str(), plan.argv.data(), plan.explicit_env ? plan.envp.data() : environ);
    child_fail(plan.error_fd, errno);
}

int child_entry(void* plan) { run_child(*static_cast<const Plan*>(plan)); }

// Starts the child the way posix_spawn does: it runs in the parent's memory,
// on a stack of its own, until it execs, and the calling thread waits until
// then. A fork would first copy the page tables of the whole desktop, and
// the desktop would then take a copy-on-write fault on each page it touched
// until the exec: several milliseconds of the runtime's start-up. All signals
// stay blocked in the caller meanwhile, so none reaches the child before it
// has put the default handlers back. The pid, or -1 with `error` set.
// AddressSanitizer keeps its own state in the process's memory; a child that
// shares that memory would change the parent's, so sanitizer builds give the
// child a copy, as fork does. The child reports failures through a pipe
// either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCloneFlags = CLONE_VFORK | SIGCHLD;
#else
constexpr int kCloneFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;
#endif

pid_t start_child(const Plan& plan, int& error) {
    constexpr std::size_t kStack = 64 * 1024;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(child_entry, static_cast<char*>(stack) + kStack, kCloneFlags, const_cast<Plan*>(&plan));
    error = pid < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kStack);
    return pid;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Result<UniqueFd> UniqueFd::duplicate() const {
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail("Could not duplicate a descriptor: " + base::errno_text(errno) + ".");
    return UniqueFd(fd);
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("Could not create a pipe: " + base::errno_text(errno) + ".");
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Status write_all(int fd, std::string_view bytes) {
    if (const int error = write_fully(fd, bytes.data(), bytes.size()))
        return fail("Writing failed: " + errno_text(error) + ".");
    return ok();
}

Environment current_environment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

void ignore_sigpipe() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, nullptr);
}

Child::Child(Child&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      own_group_(other.own_group_),
      status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stdin_pipe = std::move(other.stdin_pipe);
        stdout_pipe = std::move(other.stdout_pipe);
        stderr_pipe = std::move(other.stderr_pipe);
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        own_group_ = other.own_group_;
        status_ = other.status_;
    }
    return *this;
}

Child::~Child() = default;

namespace {
ExitStatus decode(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
    return s;
}
}  // namespace

Result<ExitStatus> Child::wait() {
    if (status_) return *status_;
    if (pid_ < 0) return fail("The process was never started.");
    int raw = 0;
    for (;;) {
        if (::waitpid(pid_, &raw, 0) == pid_) break;
        if (errno != EINTR) return fail("Waiting for the process failed: " + base::errno_text(errno) + ".");
    }
    status_ = decode(raw);
    pidfd_.reset();
    return *status_;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    if (status_) return status_;
    if (pid_ < 0) return fail("The process was never started.");
    int raw = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == 0) return std::optional<ExitStatus>();
        if (r == pid_) break;
        if (errno != EINTR) return fail("Waiting for the process failed: " + base::errno_text(errno) + ".");
    }
    status_ = decode(raw);
    pidfd_.reset();
    return status_;
}

namespace {
// 1: ended, 0: running, -1: no child of this process (errno set).
int peek_ended(pid_t pid) {
    if (pid <= 0) {
        errno = ECHILD;
        return -1;
    }
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}
}  // namespace

Result<bool> Child::has_ended() {
    if (status_) return true;
    if (pid_ < 0) return fail("The process was never started.");
    const int ended = peek_ended(pid_);
    if (ended < 0) return fail("Waiting for the process failed: " + base::errno_text(errno) + ".");
    return ended == 1;
}

bool wait_ended(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int ended = peek_ended(pid);
        if (ended != 0) return ended == 1;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto done = try_wait();
        if (!done || *done) return done;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::optional<ExitStatus>();
        if (pidfd_) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (r < 0 && errno != EINTR) return fail("Waiting for the process failed: " + base::errno_text(errno) + ".");
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

Status Child::kill(int sig) {
    if (status_ || pid_ < 0) return ok();
    if (::kill(pid_, sig) != 0 && errno != ESRCH) return fail("Could not signal the process: " + base::errno_text(errno) + ".");
    return ok();
}

Status Child::kill_group(int sig) {
    if (pid_ < 0) return ok();
    if (!own_group_) return kill(sig);
    // The group may outlive its leader (grandchildren), so this also works
    // after the child itself was reaped.
    if (::kill(-pid_, sig) != 0 && errno != ESRCH) return fail("Could not signal the process group: " + base::errno_text(errno) + ".");
    return ok();
}

Result<Child> spawn(SpawnOptions options) {
    const std::string shown = options.program.string();
    auto start_error = [&](const std::string& why) {
        return fail("Could not start " + shown + ": " + why);
    };

    Plan plan;
    if (shown.find('/') != std::string::npos) {
        plan.program = shown;
    } else {
        auto found = find_in_path(shown, options.env);
        if (!found) return start_error(base::errno_text(ENOENT) + ".");
        plan.program = *found;
    }
    plan.arg_storage.push_back(shown);
    for (auto& a : options.args) plan.arg_storage.push_back(std::move(a));
    for (auto& a : plan.arg_storage) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    if (options.env) {
        plan.explicit_env = true;
        for (const auto& [k, v] : *options.env) plan.env_storage.push_back(k + "=" + v);
        for (auto& e : plan.env_storage) plan.envp.push_back(e.data());
        plan.envp.push_back(nullptr);
    }
    if (options.cwd) plan.cwd = options.cwd->string();
    plan.new_group = options.new_process_group;
    plan.death_signal = options.parent_death_signal.value_or(0);
    plan.limit_file_size = options.file_size_limit.has_value();
    plan.file_size_limit = options.file_size_limit.value_or(0);
    plan.parent = ::getpid();

    // Standard streams.
    Child child;
    UniqueFd child_ends[3];
    UniqueFd null_fd;
    const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    const int given[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
    UniqueFd* parent_ends[3] = {&child.stdin_pipe, &child.stdout_pipe, &child.stderr_pipe};
    for (int i = 0; i < 3; ++i) {
        if (given[i] >= 0) {
            const int dup = ::fcntl(given[i], F_DUPFD_CLOEXEC, 3);  // the caller keeps its own
            if (dup < 0) return start_error(base::errno_text(errno) + ".");
            child_ends[i].reset(dup);
        } else if (modes[i] == Stdio::pipe) {
            auto p = make_pipe();
            if (!p) return start_error(p.error());
            if (i == 0) {
                child_ends[i] = std::move(p->read);
                *parent_ends[i] = std::move(p->write);
            } else {
                child_ends[i] = std::move(p->write);
                *parent_ends[i] = std::move(p->read);
            }
        } else if (modes[i] == Stdio::null) {
            if (!null_fd) {
                null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
                if (!null_fd) return start_error(base::errno_text(errno) + ".");
            }
            auto dup = null_fd.duplicate();
            if (!dup) return start_error(dup.error());
            child_ends[i] = std::move(*dup);
        }
        if (child_ends[i]) {
            auto moved = above_stdio(std::move(child_ends[i]));
            if (!moved) return start_error(moved.error());
            child_ends[i] = std::move(*moved);
            plan.stdio[i] = child_ends[i].get();
        }
    }
    auto errors = make_pipe();
    if (!errors) return start_error(errors.error());
    auto error_write = above_stdio(std::move(errors->write));
    if (!error_write) return start_error(error_write.error());
    plan.error_fd = error_write->get();

    pid_t pid = -1;
    int start_errno = 0;
    auto start = [&] { pid = start_child(plan, start_errno); };
    // The main thread lasts as long as the process, so it needs no helper
    // thread for the parent-death signal.
    const bool on_main_thread = ::gettid() == ::getpid();
    if (plan.death_signal != 0 && !on_main_thread) run_on_spawner_thread(start);
    else start();
    if (pid < 0) return start_error(base::errno_text(start_errno) + ".");

    // The parent keeps only its own ends.
    error_write->reset();
    for (auto& end : child_ends) end.reset();
    null_fd.reset();

    child.pid_ = pid;
    child.own_group_ = plan.new_group;
    if (plan.new_group) (void)::setpgid(pid, pid);  // also from here, so it holds before we return

    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(errors->read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        (void)child.wait();
        return start_error(base::errno_text(child_errno) + ".");
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        child.pidfd_.reset(pidfd);
        (void)::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    }
    return child;
}

}  // namespace wynd::base
