#include "shell/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/executable.hpp"

namespace wynd::shell {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

Result<std::filesystem::path> home() {
    if (auto path = absolute_env("HOME")) return *path;
    return base::fail("The home folder is unknown.");
}

// The XDG base folder in `variable`, else `fallback` under the home folder.
Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback) {
    if (auto path = absolute_env(variable)) return *path;
    auto base = home();
    if (!base) return base;
    return *base / fallback;
}

// XDG_DOWNLOAD_DIR from the user-dirs file, the way `xdg-user-dir DOWNLOAD`
// reads it: a line XDG_DOWNLOAD_DIR="$HOME/…" or an absolute path.
std::optional<std::filesystem::path> user_dirs_download(const std::filesystem::path& home_folder) {
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
        if (!line.starts_with(key)) continue;
        std::string value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
        value = value.substr(1, value.size() - 2);
        std::filesystem::path path;
        if (value.starts_with("$HOME")) {
            std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') return std::nullopt;
            path = home_folder / std::filesystem::path(rest).relative_path();
        } else if (value.starts_with('/')) {
            path = value;
        } else {
            return std::nullopt;
        }
        if (path.lexically_normal() == home_folder.lexically_normal()) return std::nullopt;
        return path;
    }
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> well_known_folder(Folder folder, std::string_view bundle_identifier) {
    switch (folder) {
        case Folder::config: {
            auto base = xdg_base("XDG_CONFIG_HOME", ".config");
            if (!base) return base;
            return *base / bundle_identifier;
        }
        case Folder::data: {
            auto base = xdg_base("XDG_DATA_HOME", ".local/share");
            if (!base) return base;
            return *base / bundle_identifier;
        }
        case Folder::cache: {
            auto base = xdg_base("XDG_CACHE_HOME", ".cache");
            if (!base) return base;
            return *base / bundle_identifier;
        }
        case Folder::home:
            return home();
        case Folder::downloads: {
            auto base = home();
            if (!base) return base;
            if (auto named = user_dirs_download(*base)) return *named;
            return *base / "Downloads";
        }
        case Folder::applications: {
            auto base = home();
            if (!base) return base;
            return *base / "Applications";
        }
        case Folder::resources: {
            const auto& executable = base::executable_path();
            if (!executable) return base::fail("Cannot locate Wynd's resources.");
            return resources_folder(*executable);
        }
    }
    return base::fail("The folder is unknown.");
}

Result<std::filesystem::path> resources_folder(const std::filesystem::path& main_executable) {
    auto resources = main_executable.parent_path().parent_path() / "Resources";
    std::error_code error;
    if (!std::filesystem::is_directory(resources, error)) return base::fail("Cannot locate Wynd's resources.");
    return resources;
}

}  // namespace wynd::shell
