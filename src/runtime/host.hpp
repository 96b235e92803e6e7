#pragma once
// The runtime process: a Node program started as a child of the desktop, its
// pipes, the reader of its output lines, its log and the exchanges that
// consume its replies.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/exec/channel.hpp"
#include "base/process.hpp"
#include "runtime/connection.hpp"
#include "runtime/reply.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/snapshot_writer.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// A duplicate of the runtime's input (close-on-exec, closed when dropped) and
// the runtime's pid. Lets the emergency stop write and close the runtime's
// input without the runtime-input lock.
class EmergencyHost {
public:
    EmergencyHost(int fd, std::uint32_t pid) : fd_(fd), pid_(pid) {}
    EmergencyHost(EmergencyHost&& other) noexcept : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_) {}
    EmergencyHost& operator=(EmergencyHost&& other) noexcept;
    EmergencyHost(const EmergencyHost&) = delete;
    EmergencyHost& operator=(const EmergencyHost&) = delete;
    ~EmergencyHost();

    std::uint32_t pid() const { return pid_; }
    int fd() const { return fd_; }

    // Records the runtime's process tree, writes the `emergencyStop` line
    // (reason `update_required` when the flag is set, else `runtime_stopped`)
    // on the duplicate and closes it, and watches the tree for 5 s, killing
    // what is left at the deadline. Gives the watch thread; the caller joins
    // it. A watch that ended by a fault sets `faulted` when one is given.
    std::thread stop(bool update_required, std::shared_ptr<std::atomic<bool>> faulted = nullptr) &&;

private:
    int fd_ = -1;
    std::uint32_t pid_ = 0;
};

// One launched runtime as its reader names it: the host's serial number
// (unique in the process; 0 for hosts built from parts) and the pid.
struct RuntimeId {
    std::uint64_t serial = 0;
    pid_t pid = -1;
};

// Where the reader hands the lines that do not go on the reply channel, and
// whom it tells that it ended. The application's routes (`reply_routes` in
// main/runtime/launch.hpp) call the capability router, the restart hooks and
// the end hook of the application.
struct ReplyRoutes {
    std::function<void(NativeRequest request)> native;
    std::function<void()> restart_ready;
    std::function<void()> restart_failed;
    std::function<void(RuntimeId runtime)> ended;
};

// What starts the runtime process. `Host::spawn` builds it from the
// application; tests and the history-copy launch build their own.
struct RuntimeCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    base::Environment environment;  // the whole environment of the child
    std::filesystem::path working_directory;
    // Standard error goes to this log when set (through the log keeper),
    // otherwise to the null device.
    std::optional<std::filesystem::path> log;
};

// Progress of the start-up wait: called with the upgrading flag after every
// poll that did not end the wait.
using StartupProgress = std::function<void(bool upgrading)>;

// How the application starts its runtime. The command and the routes depend
// on most of the modules (the environment they shape, the router they
// serve), so the set-up registers them as the application's state
// (main/runtime/launch.hpp makes them); `Host::spawn` and the modules that
// start a runtime of their own take them from there.
class PendingHost;

struct RuntimeLauncher {
    // Refuses a start, with the text to show (an update is required).
    std::function<Status(const shell::AppHandle& app)> admit;
    // The runtime's command for the main executable at the given path.
    std::function<Result<RuntimeCommand>(const shell::AppHandle& app, const std::filesystem::path& main_executable)>
        command;
    std::function<ReplyRoutes(const shell::AppHandle& app)> routes;
    // Waits off the main thread for a runtime started outside `Host::spawn`
    // (the history copy's) and finishes the boot with it, as the first boot
    // does. Returns at once.
    std::function<void(const shell::AppHandle& app, PendingHost pending)> await_boot;
};

class Host {
public:
    // Starts the runtime for the application (environment, working folder,
    // runtime.log) through its RuntimeLauncher. Fails with one sentence
    // ("Runtime unavailable" without a launcher); no process is left behind.
    static Result<Host> spawn(const shell::AppHandle& app);

    // Starts the runtime from an explicit command (used by `spawn`).
    static Result<Host> launch(RuntimeCommand command, ReplyRoutes routes);

    // Spawns and waits like PendingHost::wait, without a progress observer.
    static Result<Host> start(const shell::AppHandle& app);

    // A host over an already started child, reply channel and input. For
    // tests of the exchanges, which feed the replies themselves.
    static Host from_parts(base::Child child, base::Receiver<Reply> replies, RuntimeInput input,
                           std::optional<std::filesystem::path> log = std::nullopt);

    Host(Host&&) noexcept;
    Host& operator=(Host&&) noexcept;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    // Kills the runtime's process group (SIGKILL) and reaps the runtime.
    ~Host();

    // Writes `line` (which already ends in LF) unchanged under the
    // runtime-input lock. "runtime input lock poisoned" when the lock is.
    Status write(std::string_view line);

    // A close-on-exec duplicate of the input descriptor with the pid.
    // "Runtime input is unavailable." when the input lock is poisoned.
    Result<EmergencyHost> emergency_handle();

    // Writes `origins` and waits at most 5 s for the runtime's `origins`.
    Status set_origins(const std::vector<std::string>& origins);

    enum class QuitOutcome { stopped, refused };
    // The admission notice of a shutdown: the flag is set and the callback
    // called once, when the runtime accepts (or had already stopped).
    struct Admission {
        std::atomic<bool>* admitted = nullptr;
        std::function<void()> on_admitted;
    };
    // Asks the runtime to stop (`shutdown` with acknowledgement) and waits up
    // to `limit` for its answer; after `stopped` waits at most 5 s more for
    // the process to exit, then kills it.
    Result<QuitOutcome> quit_with_admitted(std::chrono::steady_clock::duration limit, Admission admission);

    // When the runtime has ended on its own: kills what is left of its
    // process group, reaps it and gives how it ended. Nothing while it runs,
    // once it was reaped, or when its state cannot be read.
    std::optional<base::ExitStatus> reap_ended();

    const std::optional<RuntimeConnection>& connection() const { return connection_; }
    const nlohmann::ordered_json& migration() const { return migration_; }
    const std::optional<std::filesystem::path>& log() const { return log_; }
    pid_t pid() const { return child_.pid(); }
    RuntimeId id() const { return {serial_, child_.pid()}; }
    const RuntimeInput& input() const { return input_; }
    snapshot_writer::SnapshotWriter& snapshots() { return snapshots_; }
    // The receiving end of the reply channel (one consumer at a time).
    base::Receiver<Reply>& replies() { return replies_; }

    // Whether the process has exited (reaping it when it has). Fails with the
    // system's text when the state cannot be read.
    Result<bool> has_exited();

private:
    friend class PendingHost;
    Host() = default;
    void kill_and_reap();

    base::Receiver<Reply> replies_;
    std::optional<RuntimeConnection> connection_;
    base::Child child_;
    std::uint64_t serial_ = 0;
    nlohmann::ordered_json migration_;
    RuntimeInput input_;
    snapshot_writer::SnapshotWriter snapshots_;
    std::optional<std::filesystem::path> log_;
};

// A host that has not answered yet: only the start-up wait.
class PendingHost {
public:
    explicit PendingHost(Host host) : host_(std::move(host)) {}

    // Waits for the first conclusive reply (20 s deadline, 33 ms polls,
    // `upgrading`/`rotating` lift the deadline, `upgraded` re-arms it). Gives
    // the ready host, or a failure text; on failure the runtime is killed.
    Result<Host> wait(const StartupProgress& progress) &&;

    Host& host() { return host_; }

private:
    Host host_;
};

// The bundle's resource folder (Contents/Resources beside the folder of
// the main executable); "Cannot locate Wynd's resources." without one.
Result<std::filesystem::path> resource_folder(const std::filesystem::path& main_executable);

// The start-up failure text when the runtime never became ready.
std::string not_ready(const std::optional<std::filesystem::path>& log);

// Checks a `ready` reply's address: "Invalid runtime address." when the url
// does not read as a URL, "Invalid runtime connection." unless it is http on
// exactly 127.0.0.1 with a token of at least 32 bytes.
Status check_ready_connection(const RuntimeConnection& connection);

}  // namespace wynd
