#include "main/runtime/launch.hpp"

#include <chrono>
#include <memory>

#include "base/log.hpp"
#include "canvas/marlo_simulate/configure.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "main/restart_hooks.hpp"
#include "main/runtime/runtime_env.hpp"
#include "main/startup/parallel_boot.hpp"
#include "permissions/desktop_capabilities/router.hpp"
#include "runtime/runtime_log.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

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

Result<RuntimeCommand> runtime_command(const shell::AppHandle& app, const std::filesystem::path& main_executable) {
    return runtime_command(app, main_executable,
                           release_channel::Channels(release_channel::registry(), release_channel::build_channel()));
}

Result<RuntimeCommand> runtime_command(const shell::AppHandle& app, const std::filesystem::path& main_executable,
                                       const release_channel::Channels& channels) {
    auto facts = runtime_facts(app, channels);
    if (!facts) return base::fail(facts.error());
    facts->main_executable = main_executable;
    facts->tools_dir = main_executable.parent_path();
    auto resources = resource_folder(main_executable);
    if (!resources) return std::unexpected(resources.error());
    std::error_code error;
    RuntimeCommand command;
    command.executable = facts->tools_dir / "wynd-node";
    command.arguments = {std::filesystem::absolute(*resources / "runtime" / "host.mjs", error).string()};
    command.environment =
        runtime_environment(base::current_environment(), *facts,
                            [&](base::Environment& env) { marlo_simulate::configure(app, env, channels); });
    auto home = runtime_working_directory(app);
    if (!home) return base::fail(home.error());
    command.working_directory = *home;
    command.log = route_runtime_stderr(app);
    return command;
}

RuntimeLauncher runtime_launcher() {
    return RuntimeLauncher{
        .admit = [](const shell::AppHandle& app) -> Status {
            if (update_enforcement::is_blocked(app))
                return base::fail("An update is required to continue using Wynd.");
            return base::ok();
        },
        .command = [](const shell::AppHandle& app, const std::filesystem::path& main_executable) {
            return runtime_command(app, main_executable);
        },
        .routes = [](const shell::AppHandle& app) { return reply_routes(app); },
        .await_boot = spawn_parallel_waiter,
    };
}

}  // namespace wynd
