#pragma once
// Folder access: whether the application may read the user's Desktop,
// Documents or Downloads folder, learnt by opening it, remembered per folder
// for the life of the process. Every known operation reports a permission
// fact.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/folder.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::folder_access {

// As JSON: `kind`, then `message`.
struct Error {
    std::string kind;
    std::string message;
    nlohmann::ordered_json to_json() const;
};

inline constexpr std::string_view SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_FilesAndFolders";

// Runs "read", "request" or "openSettings" for `folder` and reports the
// fact; answers the Status: `folder`, `permission`, `checkedAt` (left out
// when nothing was learnt). Blocking.
std::expected<nlohmann::ordered_json, Error> operate(const shell::AppHandle& app, std::string_view operation,
                                                     Folder folder);

// Records `permission` (when given) at `time` and answers the folder's
// Status.
nlohmann::ordered_json status(Folder folder, const std::optional<std::string>& permission, std::uint64_t time);

// The folder's full path in the home folder.
std::expected<std::filesystem::path, Error> path(const shell::AppHandle& app, Folder folder);

// "granted" or "denied" for the outcome of opening the folder (0 when it
// opened, else the system's error number), or the failure.
std::expected<std::string, Error> reading(Folder folder, int error_number);

// Paths whose opening the system refuses with EPERM, as the privacy
// protection does on macOS; Linux has no such refusal. For tests.
void set_refused_paths(std::set<std::filesystem::path> paths);

// Forgets every remembered answer. For tests.
void forget_answers();

}  // namespace wynd::folder_access
