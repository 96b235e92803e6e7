#include "updates/updater/channels.hpp"

#include <algorithm>

#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {

std::string_view running_channel() { return release_channel::lists_build_channel() ? "stable" : "dev"; }

const nlohmann::ordered_json* updates_of(const nlohmann::ordered_json& registry, std::string_view channel) {
    if (!registry.is_object()) return nullptr;
    const auto channels = registry.find("channels");
    if (channels == registry.end() || !channels->is_object()) return nullptr;
    const auto entry = channels->find(std::string(channel));
    if (entry == channels->end() || !entry->is_object()) return nullptr;
    const auto updates = entry->find("updates");
    if (updates == entry->end() || !updates->is_object()) return nullptr;
    return &*updates;
}

namespace {

std::optional<std::string> updates_text(const nlohmann::ordered_json& registry, std::string_view channel,
                                        const char* member) {
    const auto* updates = updates_of(registry, channel);
    if (!updates) return std::nullopt;
    const auto value = updates->find(member);
    if (value == updates->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

std::optional<std::string> feed_endpoint(const nlohmann::ordered_json& registry, std::string_view channel) {
    return updates_text(registry, channel, "endpoint");
}

bool admits_channel_version(const nlohmann::ordered_json& registry, const base::SemVer& version, std::string_view channel) {
    const auto floor_text = updates_text(registry, channel, "canonicalVersionFloor");
    if (!floor_text) return false;
    const auto floor = base::SemVer::parse(*floor_text);
    if (!floor || version < *floor) return false;
    if (version.pre.empty()) return channel == "stable";
    return version.pre_first() == channel;
}

bool admits_channel_version(const base::SemVer& version, std::string_view channel) {
    return admits_channel_version(release_channel::registry(), version, channel);
}

std::optional<base::SemVer> version_reaching(std::string_view channel, const std::optional<base::SemVer>& target,
                                       const std::optional<base::SemVer>& fallback, std::uint64_t major,
                                       std::uint64_t minor) {
    const auto& candidate = (channel == "beta" && target) ? target : fallback;
    if (!candidate) return std::nullopt;
    if (candidate->major > major || (candidate->major == major && candidate->minor >= minor)) return candidate;
    return std::nullopt;
}

bool selectable(const nlohmann::ordered_json& registry, std::string_view channel, bool nightly_granted) {
    const bool allowed = channel == "stable" || channel == "beta" || (channel == "nightly" && nightly_granted);
    return allowed && updates_of(registry, channel) != nullptr;
}

std::vector<std::string> channels_to_try(const nlohmann::ordered_json& registry, const std::optional<std::string>& stored,
                                         bool nightly_granted) {
    std::vector<std::string> candidates;
    if (stored) candidates.push_back(*stored);
    candidates.insert(candidates.end(), {"stable", "beta", "nightly"});
    std::vector<std::string> out;
    for (auto& candidate : candidates) {
        if (!selectable(registry, candidate, nightly_granted)) continue;
        if (std::find(out.begin(), out.end(), candidate) != out.end()) continue;
        out.push_back(std::move(candidate));
    }
    return out;
}

bool nightly_granted(const shell::AppHandle& app) { return release_grants::current(app).nightly; }

std::vector<std::string> permitted_channels(const shell::AppHandle& app) {
    const bool nightly = nightly_granted(app);
    std::optional<std::string> stored;
    const auto* updates = app.try_state<Updates>();
    if (updates) {
        if (auto state = updates->state().lock()) stored = (*state)->preference.selected;
    }
    const auto environment = updates ? updates->environment() : Environment::built_in();
    return channels_to_try(*environment.registry, stored, nightly);
}

}  // namespace wynd::updater
