#pragma once
// The application-wide runtime state: the current runtime host, the queue of
// lines for its input with its writer thread, the boot record of the launch,
// the emergency handle and the quit and restart flags. Every subsystem reaches
// the runtime through it.
//
// Lock order: host lock, then the runtime-network lock (network::connecting),
// then the link lock; the host lock before the runtime-input lock or the
// snapshot mailbox. No path takes the host lock while holding another.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/exec/channel.hpp"
#include "base/guarded.hpp"
#include "runtime/connection.hpp"
#include "runtime/deferred_actions.hpp"
#include "runtime/host.hpp"
#include "runtime/lines.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// The queue of lines for one runtime's input. Lines are queued without LF;
// one writer thread per link writes them in order under the runtime-input
// lock. Dropping the link (every sender) ends the writer thread.
struct RuntimeLink {
    base::Sender<std::string> sender;
    std::optional<RuntimeConnection> connection;  // copy of the host's, taken when made

    // Queues one line (without LF); false when the link is gone.
    bool send(std::string line);

    // Makes the link of `host` and starts its writer thread.
    static RuntimeLink of(const Host& host);
    // A link on a given input (the writer thread writes there).
    static RuntimeLink on(RuntimeInput input, std::optional<RuntimeConnection> connection);
};

// The writer thread's loop: takes lines until the link is dropped; ends at the
// first write failure or a poisoned input lock.
void run_link_writer(base::Receiver<std::string> lines, RuntimeInput input);

struct BootRecord {
    std::optional<std::string> startup_error;  // the launch's failure text
    bool starting = false;                     // true until finish_boot
    bool overlay_focus_deferred = false;
    bool activation_deferred = false;
    std::optional<bool> window_show_deferred;  // the focus flag of a deferred show
};

class Desktop {
public:
    using HostSlot = base::Guarded<std::optional<Host>>;

    // With a ready host: its emergency handle is taken (its failure text is
    // the result) and its link made. Without: no link, host or handle. In
    // both cases `starting` is false.
    static Result<std::unique_ptr<Desktop>> create(std::optional<Host> host);
    // The launch that waits for the runtime in parallel: `starting` true,
    // nothing installed yet.
    static std::unique_ptr<Desktop> starting();

    base::Guarded<std::optional<RuntimeLink>> link;
    base::Guarded<BootRecord> boot;
    HostSlot host;
    base::Guarded<std::optional<EmergencyHost>> emergency;
    std::atomic<bool> preparing{false};
    std::atomic<bool> quit_requested{false};
    std::atomic<bool> restarting{false};
    std::atomic<bool> exited{false};

    // Makes the link of `next` (when given), installs it (after queueing the
    // last network line first, under the runtime-network lock) and puts
    // `next` into the caller's locked host slot. Gives the previous host;
    // dropping it kills that runtime.
    std::optional<Host> replace_host(HostSlot::Guard& slot, std::optional<Host> next);

    // Installs a ready host after a parallel launch: link, host and emergency
    // handle. Fails with the emergency handle's text or "Runtime unavailable"
    // when the host lock is unusable; the host is then dropped.
    Status install(Host ready);

    // A copy of the current connection, or "Runtime unavailable".
    Result<RuntimeConnection> runtime_connection();

    // Runs Host::set_origins under the host lock, which is only tried:
    // "Runtime unavailable" at once when it is held, poisoned, or empty.
    Status try_set_runtime_origins(const std::vector<std::string>& origins);

    // Ends the boot and gives the deferred requests. With a poisoned boot
    // lock: nothing deferred and the record stays as it is.
    DeferredSteps finish_boot();

    bool is_runtime_starting();

    // The writers, on this Desktop. See the free functions below.
    void send_host_frame(const nlohmann::ordered_json& value);
    void send_host_line(std::string line);
    void native_reply(std::string_view id, const NativeResult& result);
    bool publish(std::string_view line);
    bool publish_together(const std::vector<std::string>& lines);
    bool publish_snapshot(std::string line);
};

// The Desktop registered with the application, or nullptr.
Desktop* desktop_of(const shell::AppHandle& app);

// Whether the launch still waits for the runtime (false without a Desktop).
bool is_runtime_starting(const shell::AppHandle& app);

// Queued writers: never wait for the runtime and never report; the line is
// dropped without a Desktop, without a link, or once the link writer ended.
void send_host_frame(const shell::AppHandle& app, const nlohmann::ordered_json& value);
void send_host_line(const shell::AppHandle& app, std::string line);
void native_reply(const shell::AppHandle& app, std::string_view id, const NativeResult& result);

// Best-effort direct write: false at once when the host lock or the
// runtime-input lock is held elsewhere (or poisoned), or there is no host.
bool publish(const shell::AppHandle& app, std::string_view line);

// `publish` for lines that only make sense together: written one after the
// other in a single write under one hold of the locks, so the runtime reads
// all of them or none (true when all were written).
bool publish_together(const shell::AppHandle& app, const std::vector<std::string>& lines);

// Hands a snapshot line to the host's snapshot writer (latest wins); false
// when the host lock is busy or poisoned, there is no host, or the writer is
// closed.
bool publish_snapshot(const shell::AppHandle& app, std::string line);

}  // namespace wynd
