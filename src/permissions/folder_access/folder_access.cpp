#include "permissions/folder_access/folder_access.hpp"

#include <dirent.h>

#include <cerrno>
#include <system_error>
#include <map>
#include <mutex>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/permission_telemetry/settings_pane.hpp"
#include "shell/app.hpp"

namespace wynd::folder_access {

namespace {

struct Learnt {
    std::string permission;
    std::uint64_t time = 0;
};

// A plain mutex: a holder that failed leaves the answers in use.
std::mutex last_mutex;
std::map<Folder, Learnt> LAST;

std::mutex refused_mutex;
std::set<std::filesystem::path> refused;

permission_telemetry::FolderScope scope_of(Folder folder) {
    switch (folder) {
        case Folder::desktop: return permission_telemetry::FolderScope::desktop;
        case Folder::documents: return permission_telemetry::FolderScope::documents;
        case Folder::downloads: return permission_telemetry::FolderScope::downloads;
    }
    return permission_telemetry::FolderScope::desktop;
}

std::string remembered(Folder folder) {
    return status(folder, std::nullopt, 0)["permission"].get<std::string>();
}

// Opens the folder for listing and closes it unread.
std::expected<std::string, Error> attempt(const std::filesystem::path& where, Folder folder) {
    {
        std::lock_guard lock(refused_mutex);
        if (refused.contains(where)) return reading(folder, EPERM);
    }
    DIR* directory = ::opendir(where.c_str());
    if (!directory) return reading(folder, errno);
    ::closedir(directory);
    return reading(folder, 0);
}

std::expected<void, Error> open_settings(const shell::AppHandle& app) {
    if (permission_telemetry::open_settings_pane(app, SETTINGS_URL)) return {};
    return std::unexpected(Error{"settings", std::string(permission_telemetry::SETTINGS_FAILURE)});
}

std::expected<nlohmann::ordered_json, Error> request(const shell::AppHandle& app, Folder folder) {
    std::string earlier = remembered(folder);
    auto where = path(app, folder);
    if (!where) return std::unexpected(where.error());
    auto waited = base::Executor::global().submit_blocking([where = *where, folder] { return attempt(where, folder); }).wait();
    if (!waited) return std::unexpected(Error{"request", "Folder access could not be checked."});
    if (!*waited) return std::unexpected(waited->error());
    if (**waited == "denied" && earlier == "denied") {
        if (auto opened = open_settings(app); !opened) return std::unexpected(opened.error());
    }
    return status(folder, **waited, base::unix_millis(base::wall_now()));
}

}  // namespace


nlohmann::ordered_json Error::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = kind;
    out["message"] = message;
    return out;
}

nlohmann::ordered_json status(Folder folder, const std::optional<std::string>& permission, std::uint64_t time) {
    std::optional<Learnt> learnt;
    {
        std::lock_guard lock(last_mutex);
        if (permission) LAST[folder] = Learnt{*permission, time};
        if (auto found = LAST.find(folder); found != LAST.end()) learnt = found->second;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["folder"] = word(folder);
    out["permission"] = learnt ? learnt->permission : std::string("unknown");
    if (learnt) out["checkedAt"] = learnt->time;
    return out;
}

std::expected<std::filesystem::path, Error> path(const shell::AppHandle& app, Folder folder) {
    auto home = app.folder(shell::Folder::home);
    if (!home) return std::unexpected(Error{"missing", "Wynd can't find your home folder."});
    return *home / std::string(name(folder));
}

std::expected<std::string, Error> reading(Folder folder, int error_number) {
    if (error_number == 0) return std::string("granted");
    if (error_number == EPERM) return std::string("denied");
    if (error_number == ENOENT)
        return std::unexpected(Error{"missing", "Wynd can't find your " + std::string(name(folder)) + " folder."});
    return std::unexpected(
        Error{"request", "Wynd could not open " + std::string(name(folder)) + ": " + std::generic_category().message(error_number)});
}

void set_refused_paths(std::set<std::filesystem::path> paths) {
    std::lock_guard lock(refused_mutex);
    refused = std::move(paths);
}

void forget_answers() {
    std::lock_guard lock(last_mutex);
    LAST.clear();
}

std::expected<nlohmann::ordered_json, Error> operate(const shell::AppHandle& app, std::string_view operation,
                                                     Folder folder) {
    std::expected<nlohmann::ordered_json, Error> result;
    if (operation == "read") {
        result = status(folder, std::nullopt, 0);
    } else if (operation == "request") {
        result = request(app, folder);
    } else if (operation == "openSettings") {
        if (auto opened = open_settings(app); !opened) result = std::unexpected(opened.error());
        else result = status(folder, std::nullopt, 0);
    } else {
        result = std::unexpected(Error{"input", "Unknown folder access operation."});
    }
    // Only this permission's own words send a fact: "disable" maps to an
    // action for Screen Recording, not here.
    bool own_word = operation == "read" || operation == "request" || operation == "openSettings";
    if (auto action = own_word ? permission_telemetry::action(operation) : std::nullopt) {
        permission_telemetry::Fact fact;
        fact.event = "checked";
        fact.permission = "files_and_folders";
        fact.action = *action;
        fact.folder = scope_of(folder);
        if (result) {
            fact.status = (*result)["permission"].get<std::string>();
        } else {
            fact.status = remembered(folder);
            fact.error_kind = result.error().kind;
        }
        (void)permission_telemetry::report(app, std::move(fact));
    }
    return result;
}

}  // namespace wynd::folder_access
