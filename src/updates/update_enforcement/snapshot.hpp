#pragma once
// The update state pages see: one record, changed only under its lock and
// broadcast whole as `wynd://update-state` after every change, in the order
// of the changes. The functions below the record are the changes the
// updater and the policy enforcement make; each is applied through
// `change`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_policy {
struct Policy;
}

namespace wynd::update_enforcement {

inline constexpr std::string_view UPDATE_STATE_EVENT = "wynd://update-state";

// Progress of an install request.
enum class InstallPhase { idle, waiting, installing, failed };
std::string_view install_phase_name(InstallPhase phase);

struct Snapshot {
    std::string installed_version;               // `installedVersion`
    std::string channel;                         // the channel whose policy this build enforces
    std::optional<std::uint64_t> revision;       // of the policy held
    std::optional<std::string> minimum_version;  // `minimumVersion` of the policy held
    bool blocked = false;
    // "idle", "checking", "downloading", "ready", "installing", "error",
    // "stopping" or "restarting".
    std::string phase = "idle";
    bool checked = false;                         // a check finished since the offer was last reset
    std::optional<std::uint64_t> last_checked_at; // `lastCheckedAt`, milliseconds since 1970
    std::optional<std::string> version;           // the update on offer
    std::optional<std::string> notes;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::string> error;
    InstallPhase install_phase = InstallPhase::idle;  // `installPhase`

    // The 14 members, always all of them, in this order: installedVersion,
    // channel, revision, minimumVersion, blocked, phase, checked,
    // lastCheckedAt, version, notes, downloaded, total, error, installPhase.
    nlohmann::ordered_json to_json() const;

    // The record at start-up for the running version, the enforced channel
    // and the verified cached policy, if any.
    static Snapshot initial(std::string installed_version, std::string channel,
                            const std::optional<update_policy::Policy>& policy, bool blocked);

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// A time as milliseconds since 1970; none before it or past 64 bits.
std::optional<std::uint64_t> epoch_millis(std::chrono::system_clock::time_point time);

// The update on offer at the end of a check.
struct Offered {
    std::string version;
    std::optional<std::string> notes;
};

// ---- the changes -------------------------------------------------------
// `downloading` is the download test: whether a download holds the
// download lock right now.

// A feed check starts.
void check_started(Snapshot& s, std::chrono::system_clock::time_point start, bool downloading);
// A check ends with its result, while its ticket is current.
void check_ended(Snapshot& s, const std::optional<Offered>& offered);
// The offer is withdrawn: a channel change ("checking") or the account's
// Nightly access in doubt ("idle").
void offer_withdrawn(Snapshot& s, std::string_view phase);
void download_started(Snapshot& s);
// The requested version is staged already.
void already_staged(Snapshot& s);
// A downloaded archive was verified and staged.
void archive_staged(Snapshot& s, bool request_pending);
void installation_started(Snapshot& s);
void runtime_stopped_for_install(Snapshot& s);
void installation_failed(Snapshot& s);
// The staged archive failed its verification before installing.
void staged_archive_rejected(Snapshot& s, std::string_view message);
// An install request publishes its phase, or is withdrawn or replaced (idle).
void install_phase_published(Snapshot& s, InstallPhase phase);
void policy_accepted(Snapshot& s, const update_policy::Policy& policy);
void newly_blocked(Snapshot& s);
void no_longer_blocked(Snapshot& s);

// ---- on the managed state -------------------------------------------------

// Applies `mutation` under the snapshot lock and broadcasts the record to
// every listening page before the lock is released, so broadcasts leave in
// the order of the changes. A missing enforcement state or an unusable
// snapshot lock ends the process.
void change(const shell::AppHandle& app, const std::function<void(Snapshot&)>& mutation);

// A copy of the record.
Snapshot snapshot(const shell::AppHandle& app);

// Adds a received chunk to `downloaded` and sets `total` (none included);
// broadcasts only when `emit` is set.
void download_progress(const shell::AppHandle& app, std::uint64_t chunk, std::optional<std::uint64_t> total,
                       bool emit);

// Whether a download holds the update state's download lock right now. Never
// waits; a missing update state counts as no download.
bool download_running(const shell::AppHandle& app);

// A failure the user must see: "failed: {message}" in the diagnostics, then
// `error` = message and, unless the phase is protected, phase "error".
void failure(const shell::AppHandle& app, std::string_view message);

// A failed background or check attempt: while blocked exactly `failure` with
// the error text. Otherwise "update attempt failed: {error}" in the
// diagnostics and, unless the phase is protected, the offer cleared and
// phase "error" with a message, "idle" without; `error` = the message.
void report_failure(const shell::AppHandle& app, std::string_view error, std::optional<std::string> message);

}  // namespace wynd::update_enforcement
