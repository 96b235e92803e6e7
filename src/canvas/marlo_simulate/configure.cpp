#include "canvas/marlo_simulate/configure.hpp"

#include "canvas/marlo_simulate/stub.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"

namespace wynd::marlo_simulate {

void configure(const shell::AppHandle& app, base::Environment& env) {
    configure(app, env, release_channel::Channels(release_channel::registry(), release_channel::build_channel()));
}

void configure(const shell::AppHandle& app, base::Environment& env, const release_channel::Channels& channels) {
    auto path = state_file(app);
    if (!feature_on(channels) || !path) {
        env.erase("WYND_MARLO_STUB_STATE");
        env.erase("WYND_MARLO_STUB");
        return;
    }
    write(app, NORMAL);
    env["WYND_MARLO_STUB_STATE"] = std::filesystem::absolute(*path).string();
    if (stub_on(app)) {
        env["WYND_MARLO_STUB"] = "1";
    } else {
        env.erase("WYND_MARLO_STUB");
    }
}

}  // namespace wynd::marlo_simulate
