// The exchanges with a running runtime: the origins update and the shutdown
// handshake.

#include "base/clock.hpp"
#include "base/log.hpp"
#include "runtime/host.hpp"
#include "runtime/lines.hpp"

namespace wynd {

namespace {

constexpr auto ORIGINS_LIMIT = std::chrono::seconds(5);
constexpr auto EXIT_AFTER_STOPPED = std::chrono::seconds(5);
constexpr auto EXIT_POLL = std::chrono::milliseconds(20);

constexpr const char* NOT_IDLE = "The runtime did not confirm idle shutdown. Work may still be running.";

void admit(Host::Admission& admission) {
    if (admission.admitted) admission.admitted->store(true);
    if (admission.on_admitted) {
        auto callback = std::move(admission.on_admitted);
        admission.on_admitted = nullptr;
        callback();
    }
}

}  // namespace

Status Host::set_origins(const std::vector<std::string>& origins) {
    if (!write(origins_line(origins))) return base::fail("Cannot reach the runtime to update allowed origins.");
    auto reply = replies_.recv_for(ORIGINS_LIMIT);
    if (reply && reply->kind == ReplyKind::origins) return base::ok();
    return base::fail("The runtime did not confirm the allowed origins update.");
}

Result<Host::QuitOutcome> Host::quit_with_admitted(std::chrono::steady_clock::duration limit, Admission admission) {
    auto exited = has_exited();
    if (!exited) return base::fail("Cannot check the runtime process.");
    if (*exited) {
        admit(admission);
        return QuitOutcome::stopped;
    }
    if (!write(SHUTDOWN_LINE)) return base::fail("Cannot reach the runtime. Quit is blocked until its state is known.");

    base::Clock& clock = base::default_clock();
    const auto deadline = clock.now() + limit;
    auto reply = replies_.recv_until(deadline);
    if (!reply) return base::fail(NOT_IDLE);
    if (reply->kind == ReplyKind::busy) return QuitOutcome::refused;
    if (reply->kind == ReplyKind::stopping) {
        admit(admission);
        for (;;) {
            reply = replies_.recv_until(deadline);
            if (!reply) return base::fail(NOT_IDLE);
            if (reply->kind == ReplyKind::stopping) continue;
            if (reply->kind == ReplyKind::stopped) break;
            return base::fail(NOT_IDLE);
        }
    } else if (reply->kind == ReplyKind::stopped) {
        admit(admission);
    } else {
        return base::fail(NOT_IDLE);
    }

    // The runtime said it stopped; give it a bounded time to exit so that an
    // install never waits forever behind a process that lingers.
    const auto exit_deadline = clock.now() + EXIT_AFTER_STOPPED;
    for (;;) {
        auto status = child_.try_wait();
        if (!status || status->has_value()) return QuitOutcome::stopped;
        if (clock.now() >= exit_deadline) break;
        clock.sleep_until(std::min(exit_deadline, clock.now() + EXIT_POLL));
    }
    kill_and_reap();
    base::write_stderr("Wynd's runtime did not exit within 5 seconds after it stopped, so Wynd ended it.\n");
    return QuitOutcome::stopped;
}

}  // namespace wynd
