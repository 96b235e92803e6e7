#pragma once
// The archive download: the offered release's archive fetched over HTTPS
// into the staged archive writer, with progress events for the page and
// progress in the pages' update state, verified and only then staged as the
// archive an installation uses. Downloads run one at a time; a retired offer
// (a moved generation) abandons a running one without a trace.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "updates/updater/download_client.hpp"
#include "updates/updater/install.hpp"
#include "updates/updater/staged_archive.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// The progress events, one JSON object each.
nlohmann::ordered_json started_event(std::optional<std::uint64_t> content_length);
nlohmann::ordered_json progress_event(std::uint64_t chunk_length);
nlohmann::ordered_json finished_event();

// A copy of `headers` with "Accept: application/octet-stream" added unless an
// Accept header (in any letter case) is there.
HeaderList prepare_download_headers(HeaderList headers);

// A `Content-Length` value: visible ASCII, an optional "+", then an unsigned
// 64-bit decimal number; none otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// "404 Not Found": the code with its standard reason phrase (the code alone
// when it has none).
std::string status_line(long status);

// Why a download stream gave no archive. `abandoned`: the offer was retired
// meanwhile; nothing is reported then.
struct DownloadFailure {
    update_telemetry::Reason reason = update_telemetry::Reason::download_error;
    std::string message;
    bool abandoned = false;
};

// Fetches and verifies the archive of `offered` while `generation` holds.
// Failures inside the stream are reported (stage download) while it holds.
std::expected<std::shared_ptr<DownloadedArchive>, DownloadFailure> download_archive_stream(
    const shell::AppHandle& app, const ReleaseRecord& offered, std::uint64_t generation,
    const DownloadProgress& progress, std::uint64_t limit = kArchiveSizeLimit);

// Downloads the offered `version` unless it is staged already, and stages it.
// Success also when the offer was retired or an installation began meanwhile.
Status download_for_candidate(const shell::AppHandle& app, std::string_view version, const DownloadProgress& progress);

// `download_for_candidate` for a check's offer, without progress events. A
// failure is reported to the pages' state while the offer still comes from
// that check, with "Wynd couldn’t download the update." when `explicit_request`.
Status download_in_background(const shell::AppHandle& app, const AvailableUpdate& candidate, bool explicit_request);

}  // namespace wynd::updater
