#pragma once
// Identity migration: earlier releases shipped under other (retired) bundle
// identifiers and kept their pages' web data in folders of their own. The
// runtime takes that data over and records it in a marker file; the desktop
// only reads the marker, to decide whether a migration is still pending.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wynd {

inline constexpr std::string_view kMigrationMarker = "identity-migration-v1.json";
inline constexpr std::size_t kMigrationMarkerLimit = 65536;

// The runtime's data folder: `$WYND_DATA_ROOT/runtime` when that variable holds
// an absolute path, none when it holds anything else, `<home>/.wynd/runtime`
// when it is unset.
std::optional<std::filesystem::path> runtime_data_folder(const std::filesystem::path& home);

// The retired identifiers the marker records as taken over by `running_id`;
// none when the marker is missing, not a regular file, larger than 64 KiB,
// unreadable or malformed, or has no entry for `running_id`. Never follows a
// symbolic link and never blocks on a FIFO.
std::optional<std::vector<std::string>> read_completed_retired_ids(const std::filesystem::path& runtime_folder,
                                                                   std::string_view running_id);

// What the pending check reads, so tests can give each part.
struct MigrationFacts {
    std::optional<std::string> stable_identifier;  // registry channels.stable.identifier, when a text
    std::string configured_identifier;             // the application's bundle identifier
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> runtime_folder;
    // The `identifier` of each `retired` entry (none where missing or not a
    // text); the whole list is none when `retired` is not an object.
    std::optional<std::vector<std::optional<std::string>>> retired;
};

// Whether web data of a retired identity awaits migration. Anything that may
// hide such data counts as pending; failures before any data is found do not.
bool identity_migration_pending_with(const MigrationFacts& facts);

// The check for this process (the registry, the configuration, HOME and
// WYND_DATA_ROOT).
bool identity_migration_pending();

}  // namespace wynd
