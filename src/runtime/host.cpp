#include "runtime/host.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/executable.hpp"
#include "runtime/reader.hpp"
#include "runtime/runtime_log.hpp"
#include "shell/app.hpp"

namespace wynd {

Host::Host(Host&&) noexcept = default;

Host& Host::operator=(Host&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        replies_ = std::move(other.replies_);
        connection_ = std::move(other.connection_);
        child_ = std::move(other.child_);
        serial_ = other.serial_;
        migration_ = std::move(other.migration_);
        input_ = std::move(other.input_);
        snapshots_ = std::move(other.snapshots_);
        log_ = std::move(other.log_);
    }
    return *this;
}

Host::~Host() { kill_and_reap(); }

// The group goes first, while the runtime is not yet reaped: its pid, and so
// the group's id, cannot have been reused by then.
void Host::kill_and_reap() {
    if (child_.pid() > 0 && !child_.reaped()) {
        (void)child_.kill_group(SIGKILL);
        (void)child_.wait();
    }
}

std::optional<base::ExitStatus> Host::reap_ended() {
    if (child_.pid() <= 0 || child_.reaped()) return std::nullopt;
    auto ended = child_.has_ended();
    if (!ended || !*ended) return std::nullopt;
    (void)child_.kill_group(SIGKILL);
    auto status = child_.wait();
    if (!status) return std::nullopt;
    return *status;
}

Result<Host> Host::launch(RuntimeCommand command, ReplyRoutes routes) {
    base::SpawnOptions options;
    options.program = command.executable;
    options.args = std::move(command.arguments);
    options.env = std::move(command.environment);
    options.cwd = command.working_directory;
    options.stdin_mode = base::Stdio::pipe;
    options.stdout_mode = base::Stdio::pipe;
    options.stderr_mode = command.log ? base::Stdio::pipe : base::Stdio::null;
    options.new_process_group = true;
    // base::spawn starts a child that asks for a parent-death signal from a
    // thread that lives as long as the process, so a runtime respawned from
    // a short-lived thread is not killed with that thread.
    options.parent_death_signal = SIGKILL;
    auto child = base::spawn(std::move(options));
    if (!child) return base::fail("Could not launch the runtime. Check Node and run mise run setup.");

    static std::atomic<std::uint64_t> launched{0};
    Host host;
    host.child_ = std::move(*child);
    host.serial_ = ++launched;
    host.log_ = command.log;
    keep_runtime_log(std::move(host.child_.stderr_pipe), command.log);
    // From here on, dropping `host` kills the process.
    if (!host.child_.stdin_pipe) return base::fail("Runtime input pipe is unavailable.");
    if (!host.child_.stdout_pipe) return base::fail("Runtime readiness pipe is unavailable.");
    host.replies_ = read_replies(std::move(routes), std::move(host.child_.stdout_pipe), host.id());
    host.input_ = std::make_shared<base::Guarded<InputPipe>>(InputPipe(host.child_.stdin_pipe.release()));
    host.snapshots_ = snapshot_writer::SnapshotWriter::start(host.input_);
    return host;
}

Result<std::filesystem::path> resource_folder(const std::filesystem::path& main_executable) {
    return shell::resources_folder(main_executable);
}

Result<Host> Host::spawn(const shell::AppHandle& app) {
    const auto* launcher = app.try_state<RuntimeLauncher>();
    if (launcher == nullptr) return base::fail("Runtime unavailable");
    if (auto admitted = launcher->admit(app); !admitted) return base::fail(admitted.error());
    const auto& executable = base::executable_path();
    if (!executable) return base::fail("Cannot locate Wynd's executable.");
    auto command = launcher->command(app, *executable);
    if (!command) return base::fail(command.error());
    return launch(std::move(*command), launcher->routes(app));
}

Host Host::from_parts(base::Child child, base::Receiver<Reply> replies, RuntimeInput input,
                      std::optional<std::filesystem::path> log) {
    Host host;
    host.child_ = std::move(child);
    host.replies_ = std::move(replies);
    host.input_ = std::move(input);
    host.snapshots_ = snapshot_writer::SnapshotWriter::start(host.input_);
    host.log_ = std::move(log);
    return host;
}

Status Host::write(std::string_view line) {
    if (!input_) return base::fail("runtime input lock poisoned");
    auto pipe = input_->lock();
    if (!pipe) return base::fail("runtime input lock poisoned");
    return (*pipe)->write_all(line);
}

Result<EmergencyHost> Host::emergency_handle() {
    if (!input_) return base::fail("Runtime input is unavailable.");
    auto pipe = input_->lock();
    if (!pipe) return base::fail("Runtime input is unavailable.");
    int fd = ::fcntl((*pipe)->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return base::fail(std::strerror(errno));
    return EmergencyHost(fd, static_cast<std::uint32_t>(child_.pid()));
}

Result<bool> Host::has_exited() {
    if (child_.reaped()) return true;
    auto status = child_.try_wait();
    if (!status) return base::fail(status.error());
    return status->has_value();
}

EmergencyHost& EmergencyHost::operator=(EmergencyHost&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = other.pid_;
    }
    return *this;
}

EmergencyHost::~EmergencyHost() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace wynd
