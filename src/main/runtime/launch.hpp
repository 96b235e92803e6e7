#pragma once
// How this application starts its runtime: the command (environment,
// working folder, log) and the routes of the lines its reader does not
// answer itself. Both reach most of the modules, so they are made here and
// registered with the application as its RuntimeLauncher
// (runtime/host.hpp), through which the runtime link starts runtimes.
#include <filesystem>

#include "base/error.hpp"
#include "runtime/host.hpp"

namespace wynd::shell {
class AppHandle;
}
namespace wynd::release_channel {
class Channels;
}

namespace wynd {

// The default routes: the capability router, the restart hooks and the end
// hook of the application.
ReplyRoutes reply_routes(const shell::AppHandle& app);

// The runtime's command for the application whose main executable is
// `main_executable`: `wynd-node` beside it running Resources/runtime/host.mjs,
// with the runtime environment, the home folder and runtime.log. The running
// channel and its feature switches (the developer simulation's variables)
// come from the built-in registry, or from `channels`.
Result<RuntimeCommand> runtime_command(const shell::AppHandle& app, const std::filesystem::path& main_executable);
Result<RuntimeCommand> runtime_command(const shell::AppHandle& app, const std::filesystem::path& main_executable,
                                       const release_channel::Channels& channels);

// The launcher the set-up registers: refuses while an update is required
// ("An update is required to continue using Wynd."), else `runtime_command`
// and `reply_routes`; a runtime started by other means finishes the boot
// through the parallel waiter (main/startup/parallel_boot.hpp).
RuntimeLauncher runtime_launcher();

}  // namespace wynd
