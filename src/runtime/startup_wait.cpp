// The start-up wait: the first conclusive reply of a freshly started runtime.
#include <boost/url/parse.hpp>

#include "base/clock.hpp"
#include "runtime/host.hpp"
#include "runtime/refusal.hpp"
#include "runtime/titled_apps.hpp"
#include "shell/app.hpp"

namespace wynd {

namespace {

constexpr auto STARTUP_DEADLINE = std::chrono::seconds(20);
// A reply wakes the wait at once (the channel signals its condition
// variable); this step only paces the progress callback and the deadline
// check while nothing arrives.
constexpr auto POLL = std::chrono::milliseconds(33);

}  // namespace

std::string not_ready(const std::optional<std::filesystem::path>& log) {
    if (!log) return "The runtime did not become ready. Run mise run setup and restart Wynd.";
    return "Wynd's runtime stopped while starting. Its log is at " + log->string() + ".";
}

Status check_ready_connection(const RuntimeConnection& connection) {
    auto url = boost::urls::parse_uri(connection.url);
    if (!url) return base::fail("Invalid runtime address.");
    if (url->scheme() != "http" || !url->has_authority() || url->encoded_host() != "127.0.0.1" ||
        connection.token.size() < 32)
        return base::fail("Invalid runtime connection.");
    return base::ok();
}

Result<Host> PendingHost::wait(const StartupProgress& progress) && {
    Host host = std::move(host_);
    base::Clock& clock = base::default_clock();
    std::optional<base::Clock::time_point> deadline = clock.now() + STARTUP_DEADLINE;
    bool upgrading = false;
    std::optional<Reply> conclusive;
    for (;;) {
        base::Clock::duration poll = POLL;
        if (deadline) poll = std::clamp<base::Clock::duration>(*deadline - clock.now(), base::Clock::duration::zero(), POLL);
        auto reply = host.replies_.recv_for(poll);
        if (reply) {
            if (reply->kind == ReplyKind::upgrading) {
                upgrading = true;
                deadline.reset();
            } else if (reply->kind == ReplyKind::rotating) {
                upgrading = false;
                deadline.reset();
            } else if (reply->kind == ReplyKind::upgraded) {
                upgrading = false;
                deadline = clock.now() + STARTUP_DEADLINE;
            } else {
                conclusive = std::move(*reply);
                break;
            }
        } else {
            if (reply.error() == base::RecvError::closed) break;
            if (deadline && clock.now() >= *deadline) break;
        }
        if (progress) progress(upgrading);
    }

    if (conclusive && conclusive->kind == ReplyKind::ready) {
        const ReadyReply& ready = *conclusive->ready();
        if (auto checked = check_ready_connection(ready.connection); !checked) return base::fail(checked.error());
        host.connection_ = ready.connection;
        host.migration_ = ready.migration;
        app_windows::set_titled_apps(ready.titled_apps);
        return host;
    }
    if (conclusive && conclusive->kind == ReplyKind::failed) {
        const FailedReply& failed = *conclusive->failed();
        if (failed.newer_store) newer_store::record(*failed.newer_store);
        return base::fail(failed.message);
    }
    return base::fail(not_ready(host.log_));
}

Result<Host> Host::start(const shell::AppHandle& app) {
    auto host = Host::spawn(app);
    if (!host) return host;
    return PendingHost(std::move(*host)).wait({});
}

}  // namespace wynd
