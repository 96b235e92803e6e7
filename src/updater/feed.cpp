#include "updater/feed.hpp"

#include <chrono>
#include <mutex>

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

// The UTF-8 sequence at `i`: its length and whether it is well formed. An
// ill-formed one spans its maximal valid prefix (at least one byte), which
// is replaced as a whole.
struct Sequence {
    std::size_t length = 1;
    bool valid = false;
};

Sequence sequence_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool in_range = i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                              byte(i + k) <= (k == 1 ? high : 0xBF);
        if (!in_range) return {k, false};
    }
    return {length, true};
}

std::optional<std::string> optional_text(const nlohmann::ordered_json& record, const char* member, std::string& error) {
    const auto value = record.find(member);
    if (value == record.end() || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
        error = std::string("The update feed's \"") + member + "\" is not a text.";
        return std::nullopt;
    }
    return value->get<std::string>();
}

struct Ticket {
    std::string channel;
    std::uint64_t counter = 0;
};

Result<Ticket> begin_check(const Updates& updates) {
    auto state = updates.state().lock();
    if (!state) return base::fail("Cannot read update state.");
    if ((*state)->installing) return base::fail("Wait for the current update installation to finish.");
    ++(*state)->check_counter;
    (*state)->last_check = std::chrono::system_clock::now();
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

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = sequence_at(bytes, i);
        if (sequence.valid) out.append(bytes.substr(i, sequence.length));
        else out += "\xEF\xBF\xBD";
        i += sequence.length;
    }
    return out;
}

Result<ReleaseRecord> parse_release(std::string_view body) {
    auto parsed = base::json::parse_record(
        utf8_lossy(body), {{"version", "url", "signature", "notes", "pub_date"}, base::json::Undeclared::ignore});
    if (!parsed) return base::fail("The update feed's answer could not be read: " + parsed.error());
    const auto& value = *parsed;
    ReleaseRecord record;
    for (auto [member, target] : {std::pair{"version", &record.version}, std::pair{"url", &record.url},
                                  std::pair{"signature", &record.signature}}) {
        const auto found = value.find(member);
        if (found == value.end() || !found->is_string())
            return base::fail(std::string("The update feed's answer has no \"") + member + "\" text.");
        *target = found->get<std::string>();
    }
    if (!SemVer::parse(record.version)) return base::fail("The update feed's version is not a semantic version.");
    if (!allowed_download_url(record.url)) return base::fail("The update feed's download address is not HTTPS.");
    std::string error;
    record.notes = optional_text(value, "notes", error);
    record.pub_date = optional_text(value, "pub_date", error);
    if (!error.empty()) return base::fail(error);
    return record;
}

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
    std::lock_guard work(updates->work_lock());
    bool nightly = false;
    if (!update_enforcement::is_blocked(app) && app.try_state<release_grants::ReleaseGrants>()) {
        const auto refreshed = release_grants::refresh(app);
        nightly = release_grants::confirm(app, refreshed).nightly;
    }
    const auto generation = updates->generation();
    return {generation, check_feed(app, *updates, generation, nightly)};
}

}  // namespace wynd::updater
