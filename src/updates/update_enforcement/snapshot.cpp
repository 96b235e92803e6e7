#include "updates/update_enforcement/snapshot.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_policy/policy.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_enforcement {

namespace {

nlohmann::ordered_json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json or_null(const std::optional<std::uint64_t>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A check's start and the two failure reporters leave these phases alone.
bool protected_phase(const Snapshot& s, bool downloading) {
    return s.phase == "ready" || (s.phase == "downloading" && downloading);
}

[[noreturn]] void stop_process() {
    std::fputs("update snapshot\n", stderr);
    std::abort();
}

base::Guarded<Snapshot>::Guard lock_snapshot(const shell::AppHandle& app) {
    auto guard = app.state<Enforcement>().snapshot.lock();
    if (!guard) stop_process();
    return std::move(*guard);
}

void broadcast(const shell::AppHandle& app, const Snapshot& s) { app.emit(UPDATE_STATE_EVENT, s.to_json()); }

}  // namespace

std::string_view install_phase_name(InstallPhase phase) {
    switch (phase) {
        case InstallPhase::idle: return "idle";
        case InstallPhase::waiting: return "waiting";
        case InstallPhase::installing: return "installing";
        case InstallPhase::failed: return "failed";
    }
    return "idle";
}

nlohmann::ordered_json Snapshot::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["installedVersion"] = installed_version;
    out["channel"] = channel;
    out["revision"] = or_null(revision);
    out["minimumVersion"] = or_null(minimum_version);
    out["blocked"] = blocked;
    out["phase"] = phase;
    out["checked"] = checked;
    out["lastCheckedAt"] = or_null(last_checked_at);
    out["version"] = or_null(version);
    out["notes"] = or_null(notes);
    out["downloaded"] = downloaded;
    out["total"] = or_null(total);
    out["error"] = or_null(error);
    out["installPhase"] = install_phase_name(install_phase);
    return out;
}

Snapshot Snapshot::initial(std::string installed_version, std::string channel,
                           const std::optional<update_policy::Policy>& policy, bool blocked) {
    Snapshot s;
    s.installed_version = std::move(installed_version);
    s.channel = std::move(channel);
    if (policy) {
        s.revision = policy->revision;
        s.minimum_version = policy->minimum_version;
    }
    s.blocked = blocked;
    return s;
}

std::optional<std::uint64_t> epoch_millis(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    if (since < system_clock::duration::zero()) return std::nullopt;
    const auto seconds = duration_cast<std::chrono::seconds>(since);
    const auto nanos = duration_cast<nanoseconds>(since - seconds).count();
    const auto whole = static_cast<std::uint64_t>(seconds.count());
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    if (whole > max / 1000) return std::nullopt;
    const std::uint64_t millis = whole * 1000;
    const auto part = static_cast<std::uint64_t>(nanos / 1'000'000);
    if (millis > max - part) return std::nullopt;
    return millis + part;
}

// ---- the changes -------------------------------------------------------

void check_started(Snapshot& s, std::chrono::system_clock::time_point start, bool downloading) {
    s.last_checked_at = epoch_millis(start);
    s.error.reset();
    s.checked = false;
    if (!protected_phase(s, downloading)) s.phase = "checking";
}

void check_ended(Snapshot& s, const std::optional<Offered>& offered) {
    const bool had_progress = s.phase == "ready" || s.phase == "downloading";
    if (offered && s.version == offered->version) {
        // The same version again: "ready" and "downloading" stay.
        s.notes = offered->notes;
        s.checked = true;
        return;
    }
    if (offered) {
        s.install_phase = InstallPhase::idle;
        if (had_progress) {
            s.phase = "checking";
            s.downloaded = 0;
            s.total.reset();
        }
        s.version = offered->version;
        s.notes = offered->notes;
        s.checked = true;
        return;
    }
    if (s.version) {
        s.install_phase = InstallPhase::idle;
        if (had_progress) {
            s.downloaded = 0;
            s.total.reset();
        }
        s.version.reset();
    }
    s.notes.reset();
    s.checked = true;
    s.phase = "idle";
}

void offer_withdrawn(Snapshot& s, std::string_view phase) {
    s.version.reset();
    s.notes.reset();
    s.phase = std::string(phase);
    s.checked = false;
    s.downloaded = 0;
    s.total.reset();
    s.error.reset();
    s.install_phase = InstallPhase::idle;
}

void download_started(Snapshot& s) {
    s.phase = "downloading";
    s.downloaded = 0;
    s.total.reset();
    s.error.reset();
}

void already_staged(Snapshot& s) { s.phase = "ready"; }

void archive_staged(Snapshot& s, bool request_pending) {
    s.phase = "ready";
    s.error.reset();
    if (!request_pending) s.install_phase = InstallPhase::idle;
}

void installation_started(Snapshot& s) {
    s.phase = "installing";
    s.error.reset();
}

void runtime_stopped_for_install(Snapshot& s) { s.install_phase = InstallPhase::installing; }

void installation_failed(Snapshot& s) { s.install_phase = InstallPhase::failed; }

void staged_archive_rejected(Snapshot& s, std::string_view message) {
    s.phase = "error";
    s.checked = false;
    s.install_phase = InstallPhase::idle;
    s.version.reset();
    s.notes.reset();
    s.downloaded = 0;
    s.total.reset();
    s.error = std::string(message);
}

void install_phase_published(Snapshot& s, InstallPhase phase) { s.install_phase = phase; }

void policy_accepted(Snapshot& s, const update_policy::Policy& policy) {
    s.revision = policy.revision;
    s.minimum_version = policy.minimum_version;
}

void newly_blocked(Snapshot& s) {
    s.blocked = true;
    s.phase = "stopping";
}

void no_longer_blocked(Snapshot& s) { s.phase = "restarting"; }

// ---- on the managed state -------------------------------------------------

void change(const shell::AppHandle& app, const std::function<void(Snapshot&)>& mutation) {
    auto held = lock_snapshot(app);
    mutation(*held);
    broadcast(app, *held);
}

Snapshot snapshot(const shell::AppHandle& app) { return *lock_snapshot(app); }

void download_progress(const shell::AppHandle& app, std::uint64_t chunk, std::optional<std::uint64_t> total,
                       bool emit) {
    auto held = lock_snapshot(app);
    held->downloaded += chunk;
    held->total = total;
    if (emit) broadcast(app, *held);
}

bool download_running(const shell::AppHandle& app) {
    const auto* updates = app.try_state<updater::Updates>();
    if (updates == nullptr) return false;
    // Taken and given back at once: only whether someone else holds it counts.
    return !updates->try_download_lock().has_value();
}

void failure(const shell::AppHandle& app, std::string_view message) {
    log(app, "failed: " + std::string(message));
    const bool downloading = download_running(app);
    change(app, [&](Snapshot& s) {
        if (!protected_phase(s, downloading)) s.phase = "error";
        s.error = std::string(message);
    });
}

void report_failure(const shell::AppHandle& app, std::string_view error, std::optional<std::string> message) {
    if (is_blocked(app)) return failure(app, error);
    log(app, "update attempt failed: " + std::string(error));
    const bool downloading = download_running(app);
    change(app, [&](Snapshot& s) {
        if (!protected_phase(s, downloading)) {
            s.phase = message ? "error" : "idle";
            s.checked = false;
            s.install_phase = InstallPhase::idle;
            s.version.reset();
            s.notes.reset();
        }
        s.error = message;
    });
}

}  // namespace wynd::update_enforcement
