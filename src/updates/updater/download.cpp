#include "updates/updater/download.hpp"

#include <chrono>
#include <filesystem>

#include "base/exec/executor.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_telemetry/telemetry.hpp"

namespace wynd::updater {

namespace fs = std::filesystem;
using update_telemetry::Reason;

namespace {

constexpr std::size_t kChunksQueued = 4;
constexpr auto kBroadcastEvery = std::chrono::milliseconds(100);
constexpr auto kPoll = std::chrono::milliseconds(50);

void send_event(const DownloadProgress& progress, const nlohmann::ordered_json& event) {
    if (progress) progress(event);
}

bool enforcement_managed(const shell::AppHandle& app) {
    return app.try_state<update_enforcement::Enforcement>() != nullptr;
}

// A change of the pages' update state, made only while the download's
// generation holds.
void change_in_ticket(const shell::AppHandle& app, const Updates& updates, std::uint64_t generation,
                      const std::function<void(update_enforcement::Snapshot&)>& mutation) {
    if (!enforcement_managed(app)) return;
    updates.while_feed_selected(generation, [&](UpdateState&) { update_enforcement::change(app, mutation); });
}

}  // namespace

nlohmann::ordered_json started_event(std::optional<std::uint64_t> content_length) {
    nlohmann::ordered_json data;
    data["contentLength"] = content_length ? nlohmann::ordered_json(*content_length) : nlohmann::ordered_json(nullptr);
    return {{"event", "Started"}, {"data", std::move(data)}};
}

nlohmann::ordered_json progress_event(std::uint64_t chunk_length) {
    return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

nlohmann::ordered_json finished_event() { return {{"event", "Finished"}}; }

HeaderList prepare_download_headers(HeaderList headers) {
    if (!header_value(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");
    return headers;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    for (char c : value) {
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(number, 10u, &number) ||
            __builtin_add_overflow(number, static_cast<std::uint64_t>(c - '0'), &number))
            return std::nullopt;
    }
    return number;
}

std::string status_line(long status) {
    const auto phrase =
        status >= 0 && status <= 0xffff ? runtime_proxy::reason_phrase(static_cast<std::uint16_t>(status)) : "";
    return phrase.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(phrase);
}

std::expected<std::shared_ptr<DownloadedArchive>, DownloadFailure> download_archive_stream(
    const shell::AppHandle& app, const ReleaseRecord& offered, std::uint64_t generation,
    const DownloadProgress& progress, std::uint64_t limit) {
    const auto& updates = app.state<Updates>();
    const auto moved = [&] { return updates.generation() != generation; };
    change_in_ticket(app, updates, generation, update_enforcement::download_started);

    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) temporary = "/tmp";
    const auto cache = app.folder(shell::Folder::cache);
    const fs::path staging = cache ? *cache : temporary;

    auto last_broadcast = std::chrono::steady_clock::now();
    bool started = false;

    // Every failure past this point is reported while the generation holds.
    const auto failed = [&](Reason reason, std::string text) -> std::unexpected<DownloadFailure> {
        if (!moved())
            record_version_failure(app, update_telemetry::Stage::download, reason, offered.version,
                                   update_enforcement::is_blocked(app));
        return std::unexpected(DownloadFailure{reason, std::move(text), false});
    };
    const auto abandoned = [] { return std::unexpected(DownloadFailure{Reason::download_error, {}, true}); };

    if (!allowed_download_url(offered.url))
        return failed(Reason::download_error, "Update download URL must use HTTPS: " + offered.url);
    auto client = build_download_client(updates.environment(), std::nullopt, false, std::nullopt, allowed_download_url);
    if (!client) return failed(Reason::download_error, client.error());

    std::optional<BlockingWriter> writer;
    std::optional<std::string> refusal;  // why the stream stopped itself
    std::optional<std::uint64_t> expected;
    std::uint64_t received = 0;
    StreamHandler handler;
    handler.aborted = moved;
    handler.head = [&](const ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
            refusal = "Download request failed with status: " + status_line(head.status);
            return false;
        }
        const auto announced = header_value(head.headers, "Content-Length");
        expected = announced ? parse_content_length(*announced) : std::nullopt;
        if (!expected) expected = head.content_length;
        if (expected && *expected > limit) {
            refusal = "Update archive exceeds size limit.";
            return false;
        }
        writer = BlockingWriter::spawn(kChunksQueued, staging, temporary, limit);
        return true;
    };
    handler.chunk = [&](std::span<const std::uint8_t> chunk) {
        if (writer->ended()) return false;
        std::uint64_t sum = 0;
        if (__builtin_add_overflow(received, static_cast<std::uint64_t>(chunk.size()), &sum) || sum > limit) {
            refusal = "Update archive exceeds size limit.";
            return false;
        }
        received = sum;
        // Waits while the writer is behind, so the network read waits too.
        BlockingWriter::Chunk bytes(chunk.begin(), chunk.end());
        for (;;) {
            auto sent = writer->send_until(bytes, base::default_clock().now() + kPoll);
            if (sent) break;
            if (sent.error() == base::SendError::closed || moved()) return false;
        }
        if (!started) {
            started = true;
            send_event(progress, started_event(expected));
        }
        const auto now = std::chrono::steady_clock::now();
        const bool emit = now - last_broadcast >= kBroadcastEvery;
        if (enforcement_managed(app))
            updates.while_feed_selected(generation, [&](UpdateState&) {
                update_enforcement::download_progress(app, chunk.size(), expected, emit);
            });
        if (emit) last_broadcast = now;
        send_event(progress, progress_event(chunk.size()));
        return true;
    };

    auto end = client->stream(offered.url, prepare_download_headers({}), handler);
    if (moved()) return abandoned();
    if (!end) return failed(Reason::download_error, end.error());
    if (refusal) return failed(Reason::download_error, *refusal);
    if (*end == StreamEnd::aborted) return abandoned();

    auto written = writer->finish();
    writer.reset();
    if (!written) return failed(Reason::download_error, written.error());
    change_in_ticket(app, updates, generation, [](update_enforcement::Snapshot&) {});
    send_event(progress, finished_event());


    const auto* enforcement = app.try_state<update_enforcement::Enforcement>();
    const std::string key = enforcement ? enforcement->key : std::string();
    auto verification = base::Executor::global().submit_blocking(
        [archive = std::make_shared<ArchiveWriter>(std::move(*written)), offered, key] {
            return verify_downloaded_archive(std::move(*archive), offered, key);
        });
    for (;;) {
        auto verified = verification.wait_until(base::default_clock().now() + kPoll);
        if (moved()) return abandoned();
        if (verified) {
            if (!*verified) return failed(verified->error().reason, verified->error().message);
            return std::move(**verified);
        }
        if (verified.error() != base::WaitError::timed_out)
            return failed(Reason::download_error, "Cannot verify update archive: the verification ended without a result.");
    }
}

Status download_for_candidate(const shell::AppHandle& app, std::string_view version, const DownloadProgress& progress) {
    const auto* updates = app.try_state<Updates>();
    if (!updates) return base::fail("Cannot read update state.");
    const auto generation = updates->generation();
    const auto permit = updates->download_lock().acquire();
    ReleaseRecord offered;
    {
        auto state = updates->state().lock();
        if (!state) return base::fail("Cannot read update state.");
        auto& held = **state;
        if (updates->generation() != generation || held.installing) return base::ok();
        if (held.staged && held.staged->version == version) {
            if (enforcement_managed(app)) update_enforcement::change(app, update_enforcement::already_staged);
            return base::ok();
        }
        if (!held.offer || held.offer->version != version)
            return base::fail("Check for updates again before downloading.");
        offered = *held.offer;
    }
    auto archive = download_archive_stream(app, offered, generation, progress);
    if (!archive) {
        if (archive.error().abandoned) return base::ok();
        return base::fail(archive.error().message);
    }
    update_enforcement::log(app, "download verified version=" + offered.version);
    auto state = updates->state().lock();
    if (!state) return base::fail("Cannot read update state.");
    auto& held = **state;
    if (updates->generation() != generation || held.installing) return base::ok();
    if (!held.offer || held.offer->version != offered.version || held.offer->url != offered.url)
        return base::fail("Update channel or check changed. Check for updates again.");
    held.staged = StagedUpdate{offered.version, std::move(*archive)};
    if (enforcement_managed(app)) {
        const bool pending = held.install_request.has_value();
        update_enforcement::change(app, [&](update_enforcement::Snapshot& s) { update_enforcement::archive_staged(s, pending); });
    }
    return base::ok();
}

Status download_in_background(const shell::AppHandle& app, const AvailableUpdate& candidate, bool explicit_request) {
    auto done = download_for_candidate(app, candidate.version, {});
    if (done) return done;
    if (const auto* updates = app.try_state<Updates>(); updates && enforcement_managed(app)) {
        std::optional<std::string> message;
        if (explicit_request) message = "Wynd couldn\u2019t download the update.";
        updates->while_candidate_current(candidate.candidate, [&](UpdateState&) {
            update_enforcement::report_failure(app, done.error(), message);
        });
    }
    return done;
}

}  // namespace wynd::updater
