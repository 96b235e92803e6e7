#pragma once
// The application-wide update state: where the updater looks (the release
// channel registry with the feeds, the build channel, the running version,
// the preference file), the stored channel preference, the offer of the last
// feed check and the counters that keep a stale check from storing its
// answer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "updater/semver.hpp"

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

struct UpdateState {
    Preference preference;
    std::optional<SemVer> beta_target;  // the Beta migration target, if any
    std::optional<ReleaseRecord> offer;
    std::uint64_t offer_check = 0;
    std::uint64_t check_counter = 0;
    std::optional<std::chrono::system_clock::time_point> last_check;
    bool installing = false;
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

    // The built-in registry, this build's channel and version.
    static Environment built_in();
};

class Updates {
public:
    // Reads `update-channel.json` from the configuration folder. A missing
    // file follows the build channel; one that cannot be read or parsed is
    // an error. A choice the user did not make explicitly follows the build
    // channel when it receives updates.
    static Result<Updates> create(const shell::AppHandle& app);
    static Updates with_preference(Preference preference, Environment environment);

    base::Guarded<UpdateState>& state() const { return shared_->state; }
    const Environment& environment() const { return shared_->environment; }
    // Serializes feed checks.
    std::mutex& work_lock() const { return shared_->work_lock; }
    // Advances only when the offer is retired.
    std::uint64_t generation() const { return shared_->generation.load(std::memory_order_acquire); }
    // Drops the offer and everything bound to it; the caller holds `state`.
    void retire_offer(UpdateState& state) const;

private:
    struct Shared {
        Environment environment;
        base::Guarded<UpdateState> state;
        std::atomic<std::uint64_t> generation{0};
        std::mutex work_lock;
    };
    std::shared_ptr<Shared> shared_;
};

// Whether the build channel's registry entry has an `updates` object.
bool enabled(const Environment& environment);

// The environment of the managed Updates, or the built-in one.
Environment environment_of(const shell::AppHandle& app);

// `update-channel.json`: reading (`selected` and `pending` required,
// `explicit` optional, other members ignored, a repeated member refused) and
// the compact form written.
Result<Preference> parse_preference(std::string_view text);
std::string preference_json(const Preference& preference);

// Writes `text` to `path` whole, creating missing folders (0600 file), with
// `base::save_state_file`: "Update preferences have no directory." for a path
// without a folder.
Status save_state(const std::filesystem::path& path, std::string_view text);

}  // namespace wynd::updater
