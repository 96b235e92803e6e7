#pragma once
// Update-failure reports: one record per failed check, download or
// installation, queued in `update-failures.json` (oldest first, at most 64)
// and handed to the runtime one at a time, oldest first.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/exec/semaphore.hpp"
#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_telemetry {

enum class Stage { check, download, install };

enum class Reason {
    feed_unavailable,
    nightly_access_unconfirmed,
    no_eligible_update,
    download_error,
    signature_invalid,
    not_in_applications,
    install_error,
};

std::string_view stage_name(Stage stage);    // "check", "download", "install"
std::string_view reason_name(Reason reason);  // "feed_unavailable", …

// One report. Its JSON form has the members in this order.
struct Failure {
    std::string action;  // "check_failed", "download_failed", "install_failed"
    Stage stage = Stage::check;
    Reason reason = Reason::feed_unavailable;
    std::string mode;     // "mandatory" while an update is required, else "ordinary"
    std::string channel;  // "beta", "stable" or "nightly"
    std::string version;  // the version concerned; the running one when none was named
    std::string installed_version;               // `installedVersion`
    std::optional<std::string> target_version;   // `targetVersion`: the version named, if any
    std::string attempt_id;                      // `attemptId`: a fresh version 4 UUID
    std::uint64_t recorded_at = 0;               // `recordedAt`: milliseconds since 1970

    nlohmann::ordered_json to_json() const;
    // An object with the ten members (`targetVersion` may be absent or
    // null; others ignored; a repeated member is refused by the strict
    // reader before this), or an array of the ten values in that order.
    static Result<Failure> from_json(const nlohmann::ordered_json& value);

    // Both mandatory and agreeing in stage, reason, channel, installed and
    // target version: the second adds nothing while the first waits.
    bool repeats_required_failure(const Failure& other) const;

    friend bool operator==(const Failure&, const Failure&) = default;
};

// The most reports kept.
inline constexpr std::size_t kMaxQueued = 64;

// The queue of reports and the lock that keeps delivery runs one at a time.
class Delivery {
public:
    // Reads `path`: a file that is missing, unreadable or not a JSON array
    // gives an empty queue; elements that are not reports are skipped; the
    // first 64 reports are kept. Never fails.
    explicit Delivery(std::filesystem::path path);
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    const std::filesystem::path& path() const { return path_; }
    base::Guarded<std::deque<Failure>>& queue() { return queue_; }
    // Held for one whole delivery run, on a blocking-pool thread.
    base::Semaphore& flush_lock() { return flush_lock_; }

private:
    std::filesystem::path path_;
    base::Guarded<std::deque<Failure>> queue_;
    base::Semaphore flush_lock_{1};
};

// The queue as written to the file: a compact array, oldest first.
std::string queue_json(const std::deque<Failure>& queue);

// Records one report for `channel` ("beta", "stable" or "nightly"; any
// other channel records nothing), unless an equal required failure is
// queued already; drops the oldest past 64; writes the file; starts a
// delivery run. Never fails towards the caller: a failed write is printed.
void record(const shell::AppHandle& app, Stage stage, Reason reason, std::string_view channel,
            std::optional<std::string> version, bool mandatory);

// Starts one delivery run on the blocking pool: after any run before it,
// each queued report is POSTed to the runtime, oldest first, until the
// queue is empty, the runtime cannot be reached, it refuses a report for
// a reason other than the report itself, or the application is blocked.
void deliver(const shell::AppHandle& app);

// The delivery run itself, on the calling thread (a blocking-pool or plain
// thread). `deliver` runs this.
void deliver_now(const shell::AppHandle& app);

}  // namespace wynd::update_telemetry

namespace wynd::updater {

// Records a failure for `version`: on the channel the version belongs to
// ("stable" without a pre-release, else its pre-release up to the first
// dot), naming it; a text that is not a version is recorded on the build
// channel without one. `blocked`: an update is required.
void record_version_failure(const shell::AppHandle& app, update_telemetry::Stage stage,
                            update_telemetry::Reason reason, std::string_view version, bool blocked);

}  // namespace wynd::updater
