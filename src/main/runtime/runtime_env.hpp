#pragma once
// The runtime's command: executable, script, environment, working folder and
// where its standard error goes.
#include <filesystem>
#include <optional>
#include <functional>
#include <string>

#include "base/error.hpp"
#include "base/process.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::release_channel {
class Channels;
}

namespace wynd {

// What the runtime's environment is made from (gathered from the
// application and the build; tests give their own).
struct RuntimeFacts {
    std::optional<std::string> dev_origin;
    std::string version;
    std::filesystem::path tools_dir;  // holds wynd-node and the main executable
    std::optional<std::filesystem::path> main_executable;
    std::string release_channel;  // the running channel
    std::string bundle_id;
    bool gdpr_region = false;
};

// The build and service variables (commit identifier, service keys,
// endpoints, DSN) and the thread-pool size. The keys are build settings,
// empty unless the builder sets them; they are always set so that values from
// the desktop's own environment never reach the runtime.
void configure_runtime_env(base::Environment& env);

// The desktop's environment `inherited` changed for the runtime, in order:
// WYND_DEV_ORIGIN (set or removed), WYND_EPHEMERAL removed, version, tools
// folder, computer-use helper, release channel, canvas simulation (through
// `extra`), bundle id, WYND_APP_SWAP, build variables, WYND_GDPR_REGION.
base::Environment runtime_environment(base::Environment inherited, const RuntimeFacts& facts,
                                      const std::function<void(base::Environment&)>& extra = {});

// The facts of the running application; its release channel is the running
// channel of the built-in registry.
Result<RuntimeFacts> runtime_facts(const shell::AppHandle& app);
// The same with the running channel taken from `channels` (a build of
// another channel reads the same registry).
Result<RuntimeFacts> runtime_facts(const shell::AppHandle& app, const release_channel::Channels& channels);

// Sets the working folder to the user's home folder, or "Cannot locate the home folder.".
Result<std::filesystem::path> runtime_working_directory(const shell::AppHandle& app);

}  // namespace wynd
