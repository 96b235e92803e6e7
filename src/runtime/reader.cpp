#include "runtime/reader.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "base/json.hpp"
#include "base/line_reader.hpp"
#include "base/log.hpp"

namespace wynd {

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
