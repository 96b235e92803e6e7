#include "main/runtime/runtime_env.hpp"

#include <wynd/build_settings.hpp>

#include "base/executable.hpp"
#include "context/dev_origin.hpp"
#include "context/gdpr_region/gdpr_region.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "permissions/desktop_capabilities/computer_use.hpp"
#include "shell/app.hpp"

namespace wynd {

void configure_runtime_env(base::Environment& env) {
    if (auto it = env.find("UV_THREADPOOL_SIZE"); it == env.end() || it->second.empty()) env["UV_THREADPOOL_SIZE"] = "12";
    env["RAINDROP_COMMIT_SHA"] = WYND_COMMIT_SHA;
    env["WYND_BUILD_SHA"] = WYND_COMMIT_SHA;
    env["RAINDROP_WRITE_KEY"] = WYND_RAINDROP_WRITE_KEY;
    env["POSTHOG_KEY"] = WYND_POSTHOG_KEY;
    env["POSTHOG_HOST"] = "";
    env["WYND_TELEMETRY_URL"] = WYND_TELEMETRY_URL;
    env["WYND_SENTRY_DSN"] = WYND_SENTRY_DSN;
}

base::Environment runtime_environment(base::Environment env, const RuntimeFacts& facts,
                                      const std::function<void(base::Environment&)>& extra) {
    if (facts.dev_origin)
        env["WYND_DEV_ORIGIN"] = *facts.dev_origin;
    else
        env.erase("WYND_DEV_ORIGIN");
    env.erase("WYND_EPHEMERAL");
    env["WYND_APP_VERSION"] = facts.version;
    env["WYND_TOOLS_DIR"] = facts.tools_dir.string();
    env.erase("WYND_COMPUTER_USE");
    desktop_capabilities::computer_use_helper(env, facts.tools_dir);
    env["WYND_RELEASE_CHANNEL"] = facts.release_channel;
    if (extra) extra(env);
    env["WYND_APP_BUNDLE_ID"] = facts.bundle_id;
    if (facts.main_executable)
        env["WYND_APP_SWAP"] = facts.main_executable->string();
    configure_runtime_env(env);
    env["WYND_GDPR_REGION"] = facts.gdpr_region ? "1" : "0";
    return env;
}

Result<RuntimeFacts> runtime_facts(const shell::AppHandle& app) {
    return runtime_facts(app, release_channel::Channels(release_channel::registry(), release_channel::build_channel()));
}

Result<RuntimeFacts> runtime_facts(const shell::AppHandle& app, const release_channel::Channels& channels) {
    const auto& executable = base::executable_path();
    if (!executable) return base::fail("Cannot locate Wynd's executable.");
    RuntimeFacts facts;
    facts.dev_origin = dev_origin();
    facts.version = WYND_VERSION;
    facts.tools_dir = executable->parent_path();
    facts.main_executable = *executable;
    facts.release_channel = std::string(channels.current());
    facts.bundle_id = app.bundle_identifier();
    facts.gdpr_region = gdpr_region::current();
    return facts;
}

Result<std::filesystem::path> runtime_working_directory(const shell::AppHandle& app) {
    auto home = app.folder(shell::Folder::home);
    if (!home) return base::fail("Cannot locate the home folder.");
    return *home;
}

}  // namespace wynd
