#pragma once
// The application-wide update state: where the updater looks (the release
// channel registry with the feeds, the build channel, the running version,
// the preference file), the stored channel preference, the offer of the last
// feed check, the staged archive, the pending install request, the counters
// that keep a stale check from storing its answer, and the two locks that
// serialise feed checks and downloads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/exec/semaphore.hpp"
#include "base/exec/watch.hpp"
#include "base/guarded.hpp"
#include "base/semver.hpp"
#include "updates/update_enforcement/snapshot.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// The stored update-channel choice (`update-channel.json`).
struct Preference {
    std::string selected;
    bool pending = false;
    bool explicit_choice = false;  // `explicit`: the user chose `selected`
    friend bool operator==(const Preference&, const Preference&) = default;
};

// One release as the feed describes it.
struct ReleaseRecord {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // https archive address
    std::string signature;  // minisign signature of the archive
};

// The offer as callers see it.
struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::uint64_t candidate = 0;  // the check that found it
};

// A verified archive ready to install; defined with the download.
struct DownloadedArchive;

// The archive staged for installation and the version it holds.
struct StagedUpdate {
    std::string version;
    std::shared_ptr<const DownloadedArchive> archive;
};

// Marks one install request. Requests are told apart by the identity of
// their token, never by its contents.
struct InstallToken {};
using InstallTokenRef = std::shared_ptr<const InstallToken>;

struct InstallRequest {
    InstallTokenRef token;
    bool admitted = false;  // the runtime agreed to stop for it
};

// Why an installation attempt failed.
struct Failure {
    enum class Kind {
        download,    // the installation's own download failed (reported already)
        superseded,  // another installation, a quit or an update preparation holds the way
        failed,      // the installation failed
        rejected,    // the staged archive failed verification (reported, offer retired)
    };
    Kind kind = Kind::failed;
    std::string message;

    static Failure failed(std::string message) { return {Kind::failed, std::move(message)}; }
    friend bool operator==(const Failure&, const Failure&) = default;
};

struct UpdateState {
    std::optional<std::uint64_t> offer_check;  // the check that produced `offer`
    std::optional<ReleaseRecord> offer;
    Preference preference;
    std::optional<std::string> withdrawn_version;  // its install-when-idle request was withdrawn
    std::optional<StagedUpdate> staged;
    std::optional<std::chrono::system_clock::time_point> last_check;  // start of the last feed check
    std::optional<InstallRequest> install_request;
    std::uint64_t check_counter = 0;  // one more per check started and per retired offer
    bool installing = false;
    std::optional<base::SemVer> beta_target;  // the Beta migration target; nothing sets it
};

// Where the updater looks. The product uses the built-in registry and the
// well-known folders; tests give their own registry (feeds on a local
// server) and the certificate authority that server's certificate comes from.
struct Environment {
    std::shared_ptr<const nlohmann::ordered_json> registry;
    std::string build_channel;    // "stable" or "dev"
    std::string running_version;  // semantic-version text
    std::filesystem::path preference_path;  // `update-channel.json`; empty when unknown
    // When set, the updater's HTTPS client trusts only this CA file instead
    // of the system's. Nothing in the product sets it.
    std::optional<std::filesystem::path> ca_file;
    // The update service's origin the signed policy is fetched from; none:
    // "https://" followed by the build's update host. Nothing in the product
    // sets it.
    std::optional<std::string> policy_base;

    // The built-in registry, this build's channel and version.
    static Environment built_in();
};

// Makes `Environment::built_in` reach the update service at the origin
// `base` (for example "https://localhost:4443") instead of the build's update
// host: the policy is fetched from there and the registry's feed addresses
// are moved there, paths kept. Its client then trusts only `ca_file`. None:
// the build's service and the system's authorities. For tests, which serve
// policies and feeds on loopback and must never reach the real service.
void set_update_service_for_testing(std::optional<std::string> base, std::optional<std::filesystem::path> ca_file);

class Updates {
public:
    // The start-up of the update state (not while blocked: then the build
    // channel, no file read or written). Reads `update-install.json` (the
    // build that ran last), `update-channel.json` and
    // `nightly-launch-migration.json` from the configuration folder,
    // reconciles the preference with the running build (a choice not made
    // explicitly, or one made on another build channel, follows the build
    // channel when it has updates), settles a finished Nightly migration,
    // writes all three back, and marks a fresh build for focus. An
    // unreadable or invalid preference or installed-build file, or a failed
    // write, is an error; a bad migration file is logged and ignored.
    static Result<Updates> create(const shell::AppHandle& app);
    // The same for the registry, build channel and version of `environment`.
    static Result<Updates> create(const shell::AppHandle& app, Environment environment);
    static Updates with_preference(Preference preference, Environment environment);

    base::Guarded<UpdateState>& state() const { return shared_->state; }
    const Environment& environment() const { return shared_->environment; }
    // Held for the whole of one feed check. Taken on blocking-pool threads
    // only, never on the main thread or a task-pool worker.
    base::Semaphore& work_lock() const { return shared_->work_lock; }
    // Held for the whole of one download. A feed check only tries it.
    base::Semaphore& download_lock() const { return shared_->download_lock; }
    // The download lock when it is free right now; never waits.
    std::optional<base::Semaphore::Permit> try_download_lock() const { return shared_->download_lock.try_acquire(); }

    // Advances only when the offer is retired. A running check or download
    // compares the value it started with, or waits for a change on a
    // subscription.
    std::uint64_t generation() const { return shared_->generation.borrow(); }
    base::WatchReceiver<std::uint64_t> subscribe_generation() const { return shared_->generation.subscribe(); }

    // Drops the offer and everything bound to it (offer, check result,
    // staged archive, install request, withdrawn version), makes every
    // running check's ticket stale and advances `generation`, waking its
    // watchers. The caller holds `state` and passes it in.
    void retire_offer(UpdateState& state) const;

    // Whether the pending install request (admitted or not) holds this very
    // token. False when there is none or the state lock is unusable.
    bool request_is_pending(const InstallTokenRef& token) const;

    // Starts an installation of `version` under the state lock: the offered
    // record with `installing` set; none when `token` is given but no longer
    // the held request; "Cannot read update state.", Superseded "Wynd is
    // already installing an update." or "Check for updates again before
    // installing." otherwise.
    std::expected<std::optional<ReleaseRecord>, Failure> begin_install(std::string_view version,
                                                                      const InstallTokenRef& token) const;

    // A staged archive failed its verification when it was about to be
    // installed: ends the request of `token` (when held), retires the offer
    // when `archive` is the staged one, and answers whether the failure is
    // this installation's to report (then the pages' state shows `message`).
    // False for an unusable lock.
    bool fail_staged_archive(const std::shared_ptr<const DownloadedArchive>& archive, const InstallTokenRef& token,
                             std::uint64_t generation, const shell::AppHandle& app, std::string_view message) const;

    // Publishes the phase of the request of `token` while it is held: idle
    // and failed end the request, waiting and installing keep it. Nothing
    // for another token or an unusable lock.
    void publish_install_request(const InstallTokenRef& token, update_enforcement::InstallPhase phase,
                                 const shell::AppHandle& app) const;

    // Runs `fn` under the state lock only while `generation` still equals
    // `generation`; nothing when it moved or the lock is unusable.
    void while_feed_selected(std::uint64_t generation, const std::function<void(UpdateState&)>& fn) const;

    // Runs `fn` under the state lock and answers true only while the offer
    // comes from check `candidate`; false without running it otherwise and
    // when the lock is unusable.
    bool while_candidate_current(std::uint64_t candidate, const std::function<void(UpdateState&)>& fn) const;

private:
    struct Shared {
        Shared() : generation(base::watch_channel<std::uint64_t>(0).first) {}
        Environment environment;
        base::Guarded<UpdateState> state;
        base::WatchSender<std::uint64_t> generation;
        base::Semaphore work_lock{1};
        base::Semaphore download_lock{1};
    };
    std::shared_ptr<Shared> shared_;
};

// Whether the build channel's registry entry has an `updates` object.
bool enabled(const Environment& environment);

// Whether a scheduled check is due: no check started yet, or `interval` has
// passed on the wall clock since the last one began (a clock that went
// backwards counts as no time passed). False while an installation runs,
// when the update state is missing or its lock is unusable.
bool check_due(const shell::AppHandle& app, std::chrono::nanoseconds interval);

// `Updates::while_feed_selected` on the managed update state.
void while_feed_selected(const shell::AppHandle& app, std::uint64_t generation,
                         const std::function<void(UpdateState&)>& fn);

// `update-channel.json` in the configuration folder, or the folder lookup's
// error text.
Result<std::filesystem::path> preference_path(const shell::AppHandle& app);

// Whether the retired application of `channel` (the registry's
// `retired.<channel>.identifier`) left a profile beside this application's
// configuration folder: its folder holds `skin.json` or
// `update-channel.json`.
bool has_retired_profile(const nlohmann::ordered_json& registry, const std::filesystem::path& preference,
                         std::string_view channel);

// The environment of the managed Updates, or the built-in one.
Environment environment_of(const shell::AppHandle& app);

// `update-channel.json`: reading (`selected` and `pending` required,
// `explicit` optional, other members ignored, a repeated member refused) and
// the compact form written.
Result<Preference> parse_preference(std::string_view text);
std::string preference_json(const Preference& preference);

// Writes `text` to `path` whole, creating missing folders (0600 file), with
// `base::save_state_file`: "Update preferences have no directory." for a path
// without a folder. A file that already holds exactly `text` is left as it is
// (no write, no flush).
Status save_state(const std::filesystem::path& path, std::string_view text);

}  // namespace wynd::updater
