#pragma once
// The updater's state files besides `update-channel.json` (`Preference`, in
// updates.hpp): `update-install.json`, the build that ran last, and
// `nightly-launch-migration.json`, the state of the move from the retired
// Nightly application to Beta. Each is one compact JSON document, written
// with `save_state`.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "base/semver.hpp"

namespace wynd::updater {

// `update-install.json`: {"channel":"stable","version":"0.1.8"}.
struct InstalledBuild {
    std::string channel;  // the build channel, "stable" or "dev"
    std::string version;  // stored and compared as text
    friend bool operator==(const InstalledBuild&, const InstalledBuild&) = default;
};

// Both members required texts; others ignored; a repeated member refused.
Result<InstalledBuild> parse_installed_build(std::string_view text);
std::string installed_build_json(const InstalledBuild& build);

// `nightly-launch-migration.json`: "Settled", or
// {"Pending":{"beta":"…","nightly":"…","emergency_nightly":"…"}} with the last
// member left out when there is none.
struct MigrationPending {
    base::SemVer beta;
    std::string nightly;
    std::optional<std::string> emergency_nightly;
    friend bool operator==(const MigrationPending&, const MigrationPending&) = default;
};
struct MigrationSettled {
    friend bool operator==(const MigrationSettled&, const MigrationSettled&) = default;
};
using NightlyMigration = std::variant<MigrationSettled, MigrationPending>;

// Reads the forms above, and also {"Settled":null} and a Pending value given
// as an array of two or three elements (beta, nightly, emergency_nightly).
// `beta` must be a semantic version; "Pending" as a text, another variant
// name or any other shape is refused.
Result<NightlyMigration> parse_nightly_migration(std::string_view text);
std::string nightly_migration_json(const NightlyMigration& migration);

}  // namespace wynd::updater
