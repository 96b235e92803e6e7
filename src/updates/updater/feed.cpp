#include "updates/updater/feed.hpp"

#include <chrono>
#include <mutex>

#include "base/clock.hpp"
#include "base/json.hpp"
#include <boost/url/parse.hpp>
#include "base/exec/executor.hpp"
#include "context/release_channel/registry.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/release_grants/refresh.hpp"
#include "updates/release_grants/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/policy_check.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_telemetry/telemetry.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/download.hpp"

namespace wynd::updater {

namespace {

constexpr std::chrono::seconds kFeedTimeout{30};
constexpr const char* kFeedChanged = "The update feed changed. Check for updates again.";

// The check ticket: its result is stored only while it is the latest one.
struct Check {
    std::string channel;
    std::chrono::system_clock::time_point started;
    std::uint64_t counter = 0;
};

Result<Check> begin_check(const Updates& updates) {
    auto state = updates.state().lock();
    if (!state) return base::fail("Cannot read update state.");
    if ((*state)->installing) return base::fail("Wait for the current update installation to finish.");
    ++(*state)->check_counter;
    const auto now = base::wall_now();
    (*state)->last_check = now;
    return Check{(*state)->preference.selected, now, (*state)->check_counter};
}

bool has_enforcement(const shell::AppHandle& app) {
    return app.try_state<update_enforcement::Enforcement>() != nullptr;
}

// What the check reads of the pages' update state: the policy revision,
// whether the running version is blocked and the minimum version.
struct PolicyView {
    std::optional<std::uint64_t> revision;
    bool blocked = false;
    std::optional<std::string> minimum;
};

PolicyView policy_view(const shell::AppHandle& app) {
    if (!has_enforcement(app)) return {};
    const auto snapshot = update_enforcement::snapshot(app);
    return {snapshot.revision, snapshot.blocked, snapshot.minimum_version};
}

// Stores the check's answer as the offer while the ticket is current. The
// same version again only replaces the record, keeping the staged archive
// and the requests bound to that version; any other change drops them.
Status finish_check(const shell::AppHandle& app, const Updates& updates, const Check& ticket,
                    std::optional<ReleaseRecord> record, const std::optional<AvailableUpdate>& offer) {
    auto state = updates.state().lock();
    if (!state) return base::fail("Cannot read update state.");
    auto& held = **state;
    if (held.check_counter != ticket.counter || held.installing)
        return base::fail("Update channel or check changed. Check for updates again.");
    const bool same_version = held.offer && record && held.offer->version == record->version;
    if (!same_version && (held.offer || record)) {
        held.staged.reset();
        held.install_request.reset();
        held.withdrawn_version.reset();
    }
    held.offer = std::move(record);
    held.offer_check = ticket.counter;
    if (has_enforcement(app)) {
        std::optional<update_enforcement::Offered> offered;
        if (offer) offered = update_enforcement::Offered{offer->version, offer->notes};
        update_enforcement::change(app, [&](update_enforcement::Snapshot& s) { update_enforcement::check_ended(s, offered); });
    }
    return base::ok();
}

// Whether the feed's release counts: the channel admits it, it is newer than
// the running version, and while blocked it reaches the policy's minimum
// (nothing does when that is absent or unreadable).
bool offered_release(const Environment& environment, const Check& ticket, const PolicyView& policy,
                     const base::SemVer& version) {
    if (!admits_channel_version(*environment.registry, version, ticket.channel)) return false;
    const auto running = base::SemVer::parse(environment.running_version);
    if (running && !(version > *running)) return false;
    if (policy.blocked) {
        const auto minimum = policy.minimum ? base::SemVer::parse(*policy.minimum) : std::nullopt;
        if (!minimum || version < *minimum) return false;
    }
    return true;
}

Result<std::optional<AvailableUpdate>> check_feed(const shell::AppHandle& app, const Updates& updates,
                                                  std::uint64_t generation, bool nightly) {
    using update_telemetry::Reason;
    using update_telemetry::Stage;
    const auto& environment = updates.environment();
    auto ticket = begin_check(updates);
    if (!ticket) return std::unexpected(ticket.error());
    const auto policy = policy_view(app);
    if (policy.blocked) ticket->channel = environment.build_channel;
    if (!policy.blocked && ticket->channel == "nightly" && !nightly) {
        update_telemetry::record(app, Stage::check, Reason::nightly_access_unconfirmed, "nightly", std::nullopt, false);
        return base::fail("Wynd couldn\u2019t confirm Nightly access.");
    }
    const auto endpoint = feed_endpoint(*environment.registry, ticket->channel);
    if (!endpoint) return base::fail("The selected update channel has no feed.");
    if (auto parsed = boost::urls::parse_uri(*endpoint); !parsed) return base::fail(parsed.error().message());

    updates.while_feed_selected(generation, [&](UpdateState&) {
        const bool downloading = !updates.try_download_lock();
        if (has_enforcement(app))
            update_enforcement::change(app, [&](update_enforcement::Snapshot& s) {
                update_enforcement::check_started(s, ticket->started, downloading);
            });
    });

    auto client = build_download_client(environment, kFeedTimeout, allowed_download_url);
    if (!client) return std::unexpected(client.error());
    // The generation is looked at first: a channel change drops the request
    // and wins over an answer that came in the same moment.
    auto response = client->get(*endpoint, kMaxFeedBytes, [&] { return updates.generation() != generation; });
    if (updates.generation() != generation) return base::fail(kFeedChanged);

    const auto unavailable = [&](std::string text) -> Result<std::optional<AvailableUpdate>> {
        update_telemetry::record(app, Stage::check, Reason::feed_unavailable, ticket->channel, std::nullopt,
                                 policy.blocked);
        return base::fail(std::move(text));
    };
    if (!response) return unavailable(response.error());
    if (response->status < 200 || response->status > 299)
        return unavailable("The update feed answered with status " + std::to_string(response->status) + ".");

    std::optional<ReleaseRecord> record;
    if (response->status != 204) {
        auto release = parse_release(response->body);
        if (!release) return unavailable(release.error());
        if (offered_release(environment, *ticket, policy, *base::SemVer::parse(release->version))) record = std::move(*release);
    }
    std::optional<AvailableUpdate> offer;
    if (record) offer = AvailableUpdate{record->version, record->notes, ticket->counter};

    if (policy_view(app).revision != policy.revision) return base::fail("Update policy changed. Check for updates again.");
    auto finished = finish_check(app, updates, *ticket, std::move(record), offer);
    if (updates.generation() != generation) return base::fail(kFeedChanged);
    if (!finished) return std::unexpected(finished.error());
    update_telemetry::deliver(app);
    return offer;
}

}  // namespace

std::optional<base::SemVer> latest_on(const DownloadClient& client, const nlohmann::ordered_json& registry,
                                std::string_view channel) {
    const auto endpoint = feed_endpoint(registry, channel);
    if (!endpoint) return std::nullopt;
    auto response = client.get(*endpoint, kMaxFeedBytes);
    if (!response || response->status < 200 || response->status > 299) return std::nullopt;
    auto value = base::json::parse_value(utf8_lossy(response->body));
    if (!value || !value->is_object()) return std::nullopt;
    const auto version_text = value->find("version");
    if (version_text == value->end() || !version_text->is_string()) return std::nullopt;
    auto version = base::SemVer::parse(version_text->get<std::string>());
    if (!version || !admits_channel_version(registry, *version, channel)) return std::nullopt;
    return version;
}

std::optional<base::SemVer> latest_on(const DownloadClient& client, std::string_view channel) {
    return latest_on(client, release_channel::registry(), channel);
}

CheckOutcome check_release(const shell::AppHandle& app) {
    const auto* updates = app.try_state<Updates>();
    if (!updates) return {0, base::fail("Cannot read update state.")};
    const auto work = updates->work_lock().acquire();
    std::optional<release_grants::RefreshResult> refreshed;
    if (!update_enforcement::is_blocked(app) && app.try_state<release_grants::ReleaseGrants>())
        refreshed = release_grants::refresh(app);
    const auto generation = updates->generation();
    const bool nightly = refreshed && release_grants::confirm(app, *refreshed).nightly;
    return {generation, check_feed(app, *updates, generation, nightly)};
}

Result<std::optional<AvailableUpdate>> check_update(const shell::AppHandle& app) {
    if (!enabled(environment_of(app))) return base::fail("Automatic updates are unavailable in this build.");
    (void)update_enforcement::check_policy(app);
    auto checked = check_release(app);
    if (!checked.result) {
        if (app.try_state<update_enforcement::Enforcement>())
            while_feed_selected(app, checked.generation, [&](UpdateState&) {
                update_enforcement::report_failure(app, checked.result.error(), "Wynd couldn\u2019t check for updates.");
            });
        return std::unexpected(std::move(checked.result.error()));
    }
    if (*checked.result) {
        base::Executor::global().spawn_blocking(
            [app, offer = **checked.result] { (void)download_in_background(app, offer, true); });
    }
    return std::move(*checked.result);
}

nlohmann::ordered_json offer_json(const AvailableUpdate& offer) {
    nlohmann::ordered_json out;
    out["version"] = offer.version;
    out["notes"] = offer.notes ? nlohmann::ordered_json(*offer.notes) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace wynd::updater
