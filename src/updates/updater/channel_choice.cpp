#include "updates/updater/channel_choice.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include "base/exec/executor.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/background_check.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 3> kOptions{{
    {"stable", "Stable"},
    {"beta", "Beta"},
    {"nightly", "Nightly"},
}};

ChannelState state_of(const Environment& environment, const Preference& preference, bool nightly) {
    ChannelState out;
    out.installed = environment.build_channel;
    out.selected = preference.selected;
    out.pending = preference.pending && preference.selected == "beta";
    out.installer_url = installer_url(*environment.registry, preference.selected);
    for (const auto& [id, name] : kOptions)
        out.options.push_back({id, name, selectable(*environment.registry, id, nightly)});
    return out;
}

}  // namespace

nlohmann::ordered_json ChannelState::to_json() const {
    nlohmann::ordered_json out;
    out["installed"] = installed;
    out["selected"] = selected;
    out["pending"] = pending;
    out["installerUrl"] = installer_url ? nlohmann::ordered_json(*installer_url) : nlohmann::ordered_json(nullptr);
    auto list = nlohmann::ordered_json::array();
    for (const auto& option : options) {
        nlohmann::ordered_json entry;
        entry["id"] = option.id;
        entry["name"] = option.name;
        entry["available"] = option.available;
        list.push_back(std::move(entry));
    }
    out["options"] = std::move(list);
    return out;
}

std::optional<std::string> installer_url(const nlohmann::ordered_json& registry, std::string_view channel) {
    constexpr std::string_view feed_ending = "/latest.json";
    auto endpoint = feed_endpoint(registry, channel);
    if (!endpoint || !endpoint->ends_with(feed_ending)) return std::nullopt;
    endpoint->resize(endpoint->size() - feed_ending.size());
    return *endpoint + "/latest.dmg";
}

Result<ChannelState> read_channel(const shell::AppHandle& app) {
    const bool nightly = nightly_granted(app);
    const auto* updates = app.try_state<Updates>();
    if (!updates) return base::fail("Cannot read update state.");
    auto state = updates->state().lock();
    if (!state) return base::fail("Cannot read update state.");
    return state_of(updates->environment(), (*state)->preference, nightly);
}

Result<ChannelState> select_channel(const shell::AppHandle& app, std::string_view channel) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    const auto* updates = app.try_state<Updates>();
    const auto environment = updates ? updates->environment() : Environment::built_in();
    if (!enabled(environment)) return base::fail("Automatic updates are unavailable in this build.");
    auto path = environment.preference_path;
    if (path.empty()) {
        auto resolved = preference_path(app);
        if (!resolved) return base::fail(resolved.error());
        path = std::move(*resolved);
    }
    if (!selectable(*environment.registry, channel, nightly_granted(app)))
        return base::fail("This release channel is unavailable.");
    if (!updates) return base::fail("Cannot read update state.");

    bool changed = false;
    {
        auto state = updates->state().lock();
        if (!state) return base::fail("Cannot read update state.");
        auto& held = **state;
        if (held.installing) return base::fail("Wait for the current update installation to finish.");
        if (held.preference.selected != channel || !held.preference.explicit_choice) {
            changed = held.preference.selected != channel;
            Preference chosen{std::string(channel), false, true};
            // The file is written first: a failed write leaves the choice as it was.
            if (auto saved = save_state(path, preference_json(chosen)); !saved) return base::fail(saved.error());
            held.preference = std::move(chosen);
            if (changed) {
                updates->retire_offer(held);
                update_enforcement::change(app, [](update_enforcement::Snapshot& s) {
                    update_enforcement::offer_withdrawn(s, "checking");
                });
            }
        }
    }
    auto reply = read_channel(app);
    if (!reply) return reply;
    if (changed) {
        app.emit(UPDATE_CHANNEL_EVENT, reply->to_json());
        base::Executor::global().spawn_blocking([app] {
            update_enforcement::background_check(app, update_enforcement::Trigger::requested);
        });
    }
    return reply;
}

}  // namespace wynd::updater
