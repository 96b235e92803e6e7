#include "main/startup/identity_migration.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.hpp"

namespace wynd {

std::optional<std::filesystem::path> runtime_data_folder(const std::filesystem::path& home) {
    const char* root = std::getenv("WYND_DATA_ROOT");
    if (root == nullptr) return home / ".wynd" / "runtime";
    const std::filesystem::path path(root);
    if (!path.is_absolute()) return std::nullopt;
    return path / "runtime";
}

namespace {

std::string pointer_to(std::string_view key) {
    return (nlohmann::ordered_json::json_pointer("/completed") / std::string(key)).to_string();
}

bool non_empty_text(const nlohmann::ordered_json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// The marker's bytes: a regular file of at most 64 KiB, read whole.
std::optional<std::string> read_marker(const std::filesystem::path& file) {
    struct stat before {};
    if (::lstat(file.c_str(), &before) != 0) return std::nullopt;
    if (!S_ISREG(before.st_mode) || before.st_size > static_cast<off_t>(kMigrationMarkerLimit)) return std::nullopt;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_size > static_cast<off_t>(kMigrationMarkerLimit)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(kMigrationMarkerLimit + 1, '\0');
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (total != static_cast<std::size_t>(opened.st_size)) return std::nullopt;  // grew or shrank meanwhile
    bytes.resize(total);
    return bytes;
}

}  // namespace

std::optional<std::vector<std::string>> read_completed_retired_ids(const std::filesystem::path& runtime_folder,
                                                                   std::string_view running_id) {
    const auto bytes = read_marker(runtime_folder / kMigrationMarker);
    if (!bytes || !base::json::is_valid_utf8(*bytes)) return std::nullopt;
    auto read = base::json::parse_tracked(*bytes);
    if (!read) return std::nullopt;

    const base::json::RecordRule marker_rule{{"completed"}, base::json::Undeclared::refuse};
    const base::json::RecordRule entry_rule{{"at", "channel", "retired"}, base::json::Undeclared::refuse};
    if (!base::json::check_record(*read, "", marker_rule)) return std::nullopt;
    const auto& document = read->value;
    const auto completed = document.find("completed");
    if (completed == document.end() || !completed->is_object()) return std::nullopt;

    // `completed` is a map: a key given twice keeps its later entry.
    for (const auto& [key, entry] : completed->items()) {
        if (!base::json::check_record(*read, pointer_to(key), entry, entry_rule)) return std::nullopt;
        const auto at = entry.find("at");
        const auto channel = entry.find("channel");
        const auto retired = entry.find("retired");
        if (at == entry.end() || channel == entry.end() || retired == entry.end()) return std::nullopt;
        if (!non_empty_text(*at) || !non_empty_text(*channel) || !retired->is_array()) return std::nullopt;
        if (!std::all_of(retired->begin(), retired->end(), [](const auto& id) { return id.is_string(); })) {
            return std::nullopt;
        }
    }
    const auto entry = completed->find(std::string(running_id));
    if (entry == completed->end()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& id : entry->at("retired")) ids.push_back(id.get<std::string>());
    return ids;
}

namespace {

enum class WebData { none, present, uncertain };

// Examines <home>/Library/WebKit/<identifier>/WebsiteData from the top,
// never following a symbolic link.
WebData web_data_of(const std::filesystem::path& home, const std::string& identifier) {
    std::filesystem::path path = home;
    for (const std::filesystem::path& part : {std::filesystem::path("Library"), std::filesystem::path("WebKit"),
                                             std::filesystem::path(identifier), std::filesystem::path("WebsiteData")}) {
        path /= part;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT ? WebData::none : WebData::uncertain;
        }
        if (!S_ISDIR(info.st_mode)) return WebData::uncertain;
    }
    return WebData::present;
}

}  // namespace

bool identity_migration_pending_with(const MigrationFacts& facts) {
    if (!facts.stable_identifier || *facts.stable_identifier != facts.configured_identifier) return false;
    if (!facts.home) return false;
    if (!facts.retired) return false;

    std::vector<std::string> found;
    for (const auto& identifier : *facts.retired) {
        if (!identifier) continue;
        switch (web_data_of(*facts.home, *identifier)) {
        case WebData::none:
            break;
        case WebData::uncertain:
            return true;
        case WebData::present:
            found.push_back(*identifier);
            break;
        }
    }
    if (found.empty()) return false;
    if (!facts.runtime_folder) return true;
    const auto completed = read_completed_retired_ids(*facts.runtime_folder, facts.configured_identifier);
    if (!completed || completed->empty()) return true;
    return !std::all_of(found.begin(), found.end(), [&](const std::string& id) {
        return std::find(completed->begin(), completed->end(), id) != completed->end();
    });
}

}  // namespace wynd
