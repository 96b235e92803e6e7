#include "updater/feed.hpp"

#include <chrono>
#include <mutex>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "release_channel/registry.hpp"
#include "release_grants/current.hpp"
#include "release_grants/refresh.hpp"
#include "release_grants/state.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"
#include "updater/channels.hpp"

namespace wynd::updater {

namespace {

constexpr std::chrono::seconds kFeedTimeout{30};

struct Ticket {
    std::string channel;
    std::uint64_t counter = 0;
};

Result<Ticket> begin_check(const Updates& updates) {
    auto state = updates.state().lock();
    if (!state) return base::fail("Cannot read update state.");
    if ((*state)->installing) return base::fail("Wait for the current update installation to finish.");
    ++(*state)->check_counter;
    (*state)->last_check = base::wall_now();
    return Ticket{(*state)->preference.selected, (*state)->check_counter};
}

// Stores the check's answer as the offer, unless the offer was retired while
// the feed was asked (checked under the state lock that retiring holds) or
// another check or an installation began meanwhile.
Status finish_check(const Updates& updates, const Ticket& ticket, std::uint64_t generation,
                    std::optional<ReleaseRecord> record) {
    auto state = updates.state().lock();
    if (!state) return base::fail("Cannot read update state.");
    auto& held = **state;
    if (updates.generation() != generation) return base::fail("The update feed changed. Check for updates again.");
    if (held.check_counter != ticket.counter || held.installing)
        return base::fail("Update channel or check changed. Check for updates again.");
    held.offer = std::move(record);
    held.offer_check = ticket.counter;
    return base::ok();
}

Result<std::optional<AvailableUpdate>> check_feed(const shell::AppHandle& app, const Updates& updates,
                                                  std::uint64_t generation, bool nightly) {
    const auto& environment = updates.environment();
    auto ticket = begin_check(updates);
    if (!ticket) return std::unexpected(ticket.error());
    const bool blocked = update_enforcement::is_blocked(app);
    if (blocked) ticket->channel = environment.build_channel;
    if (!blocked && ticket->channel == "nightly" && !nightly)
        return base::fail("Wynd couldn\u2019t confirm Nightly access.");
    const auto endpoint = feed_endpoint(*environment.registry, ticket->channel);
    if (!endpoint) return base::fail("The selected update channel has no feed.");

    auto client = build_download_client(environment, kFeedTimeout, allowed_download_url);
    if (!client) return std::unexpected(client.error());
    auto response = client->get(*endpoint, kMaxFeedBytes);
    if (!response) return std::unexpected(response.error());
    if (response->status < 200 || response->status > 299)
        return base::fail("The update feed answered with status " + std::to_string(response->status) + ".");

    std::optional<ReleaseRecord> record;
    if (response->status != 204) {
        auto release = parse_release(response->body);
        if (!release) return std::unexpected(release.error());
        // A release the channel does not admit, or no newer than this one,
        // is no release. While blocked the policy's minimum version must be
        // reached too; it is not known here, so nothing is offered then.
        const auto version = SemVer::parse(release->version);
        const auto running = SemVer::parse(environment.running_version);
        const bool admitted = version && admits_channel_version(*environment.registry, *version, ticket->channel) &&
                              (!running || *version > *running) && !blocked;
        if (admitted) record = std::move(*release);
    }

    std::optional<AvailableUpdate> offer;
    if (record) offer = AvailableUpdate{record->version, record->notes, ticket->counter};
    auto finished = finish_check(updates, *ticket, generation, std::move(record));
    if (!finished) return std::unexpected(finished.error());
    return offer;
}

}  // namespace

std::optional<SemVer> latest_on(const DownloadClient& client, const nlohmann::ordered_json& registry,
                                std::string_view channel) {
    const auto endpoint = feed_endpoint(registry, channel);
    if (!endpoint) return std::nullopt;
    auto response = client.get(*endpoint, kMaxFeedBytes);
    if (!response || response->status < 200 || response->status > 299) return std::nullopt;
    auto value = base::json::parse_value(utf8_lossy(response->body));
    if (!value || !value->is_object()) return std::nullopt;
    const auto version_text = value->find("version");
    if (version_text == value->end() || !version_text->is_string()) return std::nullopt;
    auto version = SemVer::parse(version_text->get<std::string>());
    if (!version || !admits_channel_version(registry, *version, channel)) return std::nullopt;
    return version;
}

std::optional<SemVer> latest_on(const DownloadClient& client, std::string_view channel) {
    return latest_on(client, release_channel::registry(), channel);
}

CheckOutcome check_release(const shell::AppHandle& app) {
    const auto* updates = app.try_state<Updates>();
    if (!updates) return {0, base::fail("Cannot read update state.")};
    const auto work = updates->work_lock().acquire();
    bool nightly = false;
    if (!update_enforcement::is_blocked(app) && app.try_state<release_grants::ReleaseGrants>()) {
        const auto refreshed = release_grants::refresh(app);
        nightly = release_grants::confirm(app, refreshed).nightly;
    }
    const auto generation = updates->generation();
    return {generation, check_feed(app, *updates, generation, nightly)};
}

}  // namespace wynd::updater
