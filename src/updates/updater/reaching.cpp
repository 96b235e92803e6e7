#include "updates/updater/reaching.hpp"

#include <chrono>

#include "shell/app.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/download_client.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {

std::optional<Reaching> channel_reaching(const shell::AppHandle& app, std::uint64_t major, std::uint64_t minor) {
    std::string selected;
    std::optional<base::SemVer> target;
    const auto* updates = app.try_state<Updates>();
    if (updates) {
        if (auto state = updates->state().lock()) {
            selected = (*state)->preference.selected;
            target = (*state)->beta_target;
        }
    }
    const auto environment = updates ? updates->environment() : Environment::built_in();
    auto client = build_download_client(environment, std::chrono::seconds(15), allowed_download_url);
    if (!client) return std::nullopt;
    for (const auto& channel : permitted_channels(app)) {
        // The feed is asked even when a Beta migration target decides, so a
        // target reaches the need whether or not the feed answers.
        const auto offered = latest_on(*client, *environment.registry, channel);
        if (auto reached = version_reaching(channel, target, offered, major, minor))
            return Reaching{channel, *reached, channel == selected};
    }
    return std::nullopt;
}

}  // namespace wynd::updater
