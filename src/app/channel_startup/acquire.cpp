#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "app/channel_startup/handoff_socket.hpp"
#include "app/channel_startup/lock.hpp"
#include "base/executable.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "shell/app.hpp"

namespace wynd::channel_startup {

namespace {

// How long a second launch waits for the running copy to take its launch:
// longer than the server gives one peer to send its line, so a peer that
// stalls ahead of it does not make the launch give up.
constexpr std::chrono::seconds kHandoffWait{3};
static_assert(kHandoffWait > HandoffServer::Options{}.read_limit);

// The handoff server of this process while it holds the lock.
std::mutex server_mutex;
std::unique_ptr<HandoffServer> server;

std::optional<std::filesystem::path> own_bundle() {
    const auto& exe = base::executable_path();
    if (!exe) return std::nullopt;
    const auto bundle = bundle_of_executable(exe->string());
    if (!bundle) return std::nullopt;
    return std::filesystem::path(*bundle);
}

// The application's ending check (set_ending_check), managed on it.
struct EndingCheck {
    std::function<bool()> ending;
};

bool ending(const shell::AppHandle& app) {
    const auto* check = app.try_state<EndingCheck>();
    return check != nullptr && check->ending && check->ending();
}

// A launch taken from the socket becomes the desktop's opened URLs or reopen,
// reported to the application on the main thread. Refused as "closing" once
// the application has begun to end or its loop has ended: what it took now
// would go with it, so the other launch waits to start in its place instead.
// The server thread holds the application only while it posts.
HandoffAnswer deliver(const std::weak_ptr<shell::AppCore>& weak, LaunchRequest request) {
    const auto core = weak.lock();
    if (!core) return HandoffAnswer::closing_copy();
    const shell::AppHandle app(core);
    if (ending(app)) return HandoffAnswer::closing_copy();
    auto posted = app.run_on_main_thread([app, request = std::move(request)]() mutable {
        if (request.reopen()) {
            app.backend().reopen();
        } else {
            app.backend().open_urls(std::move(request.urls));
        }
    });
    // Not accepted: the loop has ended.
    if (!posted) return HandoffAnswer::closing_copy();
    return HandoffAnswer(base::ok());
}

void start_server(const std::filesystem::path& home, const shell::AppHandle& app) {
    auto started = HandoffServer::start(handoff_path(home), launch_handler(app));
    if (!started) {
        // Later launches then offer to quit this copy instead.
        std::fprintf(stderr, "Wynd takes no launches from other copies: %s\n", started.error().c_str());
        return;
    }
    std::lock_guard lock(server_mutex);
    server = std::move(*started);
}

void stop_server() {
    std::unique_ptr<HandoffServer> stopping;
    {
        std::lock_guard lock(server_mutex);
        stopping = std::move(server);
    }
    if (stopping) stopping->stop();
}

}  // namespace

std::vector<Identity> registry_identities() {
    const auto& registry = release_channel::registry();
    const auto* running = release_channel::Channels(registry, release_channel::build_channel()).current_entry();
    if (running == nullptr || !running->contains("name") || !(*running)["name"].is_string()) {
        release_channel::fatal("channel app name");
    }
    auto identity_of = [](const nlohmann::ordered_json& entry) {
        const auto name = entry.find("name");
        const auto identifier = entry.find("identifier");
        if (identifier == entry.end() || !identifier->is_string()) release_channel::fatal("release identifier");
        return Identity{name != entry.end() && name->is_string() ? name->get<std::string>() : std::string(),
                        identifier->get<std::string>()};
    };
    std::vector<Identity> identities{identity_of(*running)};
    if (const auto retired = registry.find("retired"); retired != registry.end() && retired->is_object()) {
        for (const auto& [key, entry] : retired->items()) {
            if (entry.is_object()) identities.push_back(identity_of(entry));
        }
    }
    return identities;
}

int acquire(const shell::AppHandle& app, const LaunchRequest& launch) {
    const auto identities = registry_identities();
    auto copies = proc_running_copies();
    LockContext context;
    if (const char* home = std::getenv("HOME")) context.home = std::filesystem::path(home);
    context.own_name = identities.front().name;
    context.identities = identities;
    context.copies = copies.get();
    context.clock = &base::default_clock();
    context.turn_loop = [app](std::chrono::milliseconds step) { app.turn_loop_for(step); };
    context.own_bundle = own_bundle();
    if (context.home) {
        const auto home = *context.home;
        context.hand_off = [home, &launch](const RunningCopy& holder) {
            const auto answer = hand_off(handoff_path(home), holder.pid(), launch, kHandoffWait);
            if (answer) return HandOff::taken;
            return answer.closing ? HandOff::closing : HandOff::refused;
        };
        context.on_locked = [home, app] { start_server(home, app); };
        context.on_lock_given_up = [] { stop_server(); };
    }
    const int fd = acquire_with(context);
    if (fd < 0) stop_server();
    return fd;
}

void release(int fd) {
    stop_server();
    if (fd >= 0) ::close(fd);
}

void set_ending_check(const shell::AppHandle& app, std::function<bool()> ending) {
    app.manage<EndingCheck>(EndingCheck{std::move(ending)});
}

std::function<HandoffAnswer(LaunchRequest request)> launch_handler(const shell::AppHandle& app) {
    std::weak_ptr<shell::AppCore> weak = app.core();
    return [weak](LaunchRequest request) { return deliver(weak, std::move(request)); };
}

}  // namespace wynd::channel_startup
