#include <cstdlib>

#include "channel_startup/lock.hpp"
#include "release_channel/channels.hpp"
#include "release_channel/registry.hpp"
#include "shell/app.hpp"

namespace wynd::channel_startup {

std::vector<Identity> registry_identities() {
    const auto& registry = release_channel::registry();
    const auto* running = release_channel::Channels(registry, release_channel::build_channel()).current_entry();
    if (running == nullptr || !running->contains("name") || !(*running)["name"].is_string()) {
        release_channel::fatal("channel app name");
    }
    auto identity_of = [](const nlohmann::json& entry) {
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

int acquire(const shell::AppHandle& app) {
    const auto identities = registry_identities();
    auto copies = proc_running_copies();
    LockContext context;
    if (const char* home = std::getenv("HOME")) context.home = std::filesystem::path(home);
    context.own_name = identities.front().name;
    context.identities = identities;
    context.copies = copies.get();
    context.clock = &base::default_clock();
    context.turn_loop = [app](std::chrono::milliseconds step) { app.turn_loop_for(step); };
    return acquire_with(context);
}

}  // namespace wynd::channel_startup
