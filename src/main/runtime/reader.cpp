#include "main/runtime/reader.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "base/json.hpp"
#include "base/line_reader.hpp"
#include "base/log.hpp"
#include "desktop_capabilities/router.hpp"
#include "main/restart_hooks.hpp"
#include "shell/app.hpp"

namespace wynd {

ReplyRoutes reply_routes(const shell::AppHandle& app) {
    // The reader thread outlives nothing it serves: the host it reads for
    // is the application's state, so the routes hold the application weakly
    // and a reply after its end goes nowhere.
    const std::weak_ptr<shell::AppCore> weak = app.core();
    auto with_app = [weak](auto&& act) {
        if (auto core = weak.lock()) act(shell::AppHandle(std::move(core)));
    };
    return ReplyRoutes{
        .native =
            [with_app](NativeRequest request) {
                with_app([&](const shell::AppHandle& app) {
                    desktop_capabilities::from_runtime(app, std::move(request.id), std::move(request.operation));
                });
            },
        .restart_ready = [with_app] { with_app([](const shell::AppHandle& app) { restart_ready(app); }); },
        .restart_failed = [with_app] { with_app([](const shell::AppHandle& app) { restart_failed(app); }); },
        .ended =
            [with_app](RuntimeId runtime) {
                // The output closes a moment before the process has ended; a
                // runtime that only closed its output, or whose reader stopped
                // at a line it could not read, is left running. The
                // application is not held while this waits.
                if (!base::wait_ended(runtime.pid, std::chrono::seconds(1))) return;
                with_app([&](const shell::AppHandle& app) { runtime_ended(app, runtime); });
            },
    };
}

bool route_reply(const ReplyRoutes& routes, Reply reply, base::Sender<Reply>& replies) {
    switch (reply.kind) {
        case ReplyKind::native:
            if (routes.native) routes.native(std::get<NativeRequest>(std::move(reply.data)));
            return true;
        case ReplyKind::restartscheduled: return true;
        case ReplyKind::restartready:
            if (routes.restart_ready) routes.restart_ready();
            return true;
        case ReplyKind::restartfailed:
            if (routes.restart_failed) routes.restart_failed();
            return true;
        default: return replies.send(std::move(reply)).has_value();
    }
}

void run_reader(ReplyRoutes routes, base::UniqueFd fd, base::Sender<Reply> replies, RuntimeId runtime) {
    {
        base::LineReader lines(fd.get(), base::LineReader::Options{.buffer_size = 8192});
        for (;;) {
            auto line = lines.read_line();
            if (!line || !*line) break;
            if (!base::json::is_valid_utf8(**line)) {
                base::write_stderr("Wynd stopped reading its runtime: the runtime wrote a line that is not UTF-8.\n");
                break;
            }
            auto reply = read_reply(**line);
            if (!reply) {
                // The line may hold a token, so it is not echoed.
                base::write_stderr("Wynd stopped reading its runtime: the runtime wrote a line it cannot read.\n");
                break;
            }
            if (!route_reply(routes, std::move(*reply), replies)) break;
        }
    }
    fd.reset();
    if (routes.restart_failed) routes.restart_failed();
    replies = base::Sender<Reply>();
    if (routes.ended) routes.ended(runtime);
}

base::Receiver<Reply> read_replies(ReplyRoutes routes, base::UniqueFd fd, RuntimeId runtime) {
    auto [sender, receiver] = base::unbounded_channel<Reply>();
    std::thread(run_reader, std::move(routes), std::move(fd), std::move(sender), runtime).detach();
    return std::move(receiver);
}

}  // namespace wynd
