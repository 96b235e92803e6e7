#include "exchange/files/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/runtime_proxy/file_request.hpp"

namespace wynd::files {
namespace {

// The components of a relative path: split at "/", empty ones dropped, and
// every "." dropped except a leading one.
std::vector<std::string_view> relative_components(std::string_view relative) {
    std::vector<std::string_view> components;
    std::size_t at = 0;
    while (at <= relative.size()) {
        const std::size_t slash = relative.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        const std::string_view part = relative.substr(at, end - at);
        if (!part.empty() && !(part == "." && !components.empty())) components.push_back(part);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return components;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// What one entry of a listing is, read without following a link; nothing
// when it cannot be read.
enum class EntryKind { file, folder, link, other };

std::optional<EntryKind> entry_kind(DIR* dir, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return EntryKind::file;
        case DT_DIR:
            return EntryKind::folder;
        case DT_LNK:
            return EntryKind::link;
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::other;
    }
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::folder;
    if (S_ISLNK(info.st_mode)) return EntryKind::link;
    return EntryKind::other;
}

std::string joined_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace

std::string os_error(int error_number) {
    char buffer[256];
    // GNU strerror_r: the text may live in `buffer` or elsewhere.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string shown(std::string_view path) { return runtime_proxy::utf8_lossy(path); }

Result<std::string> canonical(const std::string& path) {
    if (path.find('\0') != std::string::npos) return base::fail(os_error(EINVAL));
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return base::fail(os_error(errno));
    return std::string(resolved.get());
}

bool inside(std::string_view folder, std::string_view path) {
    if (!path.starts_with(folder)) return false;
    if (path.size() == folder.size()) return true;
    if (!folder.empty() && folder.back() == '/') return true;
    return path[folder.size()] == '/';
}

Result<std::string> resolve_within(std::string_view cwd, std::string_view relative) {
    auto folder = canonical(std::string(cwd));
    if (!folder) return base::fail("Could not resolve the Folder " + shown(cwd) + ": " + folder.error());
    if (relative.empty() || relative == ".") return *folder;
    if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos ||
        relative.starts_with('/'))
        return base::fail(std::string(PATH_ESCAPES));
    const auto components = relative_components(relative);
    for (const auto component : components) {
        if (component == "..") return base::fail(std::string(PATH_ESCAPES));
    }
    const std::string joined = *folder + "/" + std::string(relative);
    auto resolved = canonical(joined);
    if (resolved) {
        if (!inside(*folder, *resolved)) return base::fail(std::string(PATH_ESCAPES));
        return resolved;
    }
    if (components.size() == 1 && components.front() != ".") {
        auto found = locate_by_basename(*folder, components.front());
        if (!found) return found;
        if (!inside(*folder, *found)) return base::fail(std::string(PATH_ESCAPES));
        return found;
    }
    return base::fail("Could not read " + shown(joined) + ": " + resolved.error());
}

Result<std::string> locate_by_basename(const std::string& folder, std::string_view name) {
    if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return base::fail(std::string(PATH_ESCAPES));
    std::vector<std::string> pending{folder};
    std::vector<std::string> matches;
    std::size_t examined = 0;
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        DirHandle dir(::opendir(current.c_str()));
        if (!dir) continue;  // a folder that cannot be listed is passed over
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            // The end of the listing, or an entry it failed to deliver (which
            // ends this folder's listing).
            if (entry == nullptr) break;
            const std::string_view entry_name(entry->d_name);
            if (entry_name == "." || entry_name == "..") continue;
            if (++examined > SEARCH_LIMIT) return base::fail(std::string(STOPPED_SEARCHING));
            const auto kind = entry_kind(dir.get(), *entry);
            if (!kind) continue;
            switch (*kind) {
                case EntryKind::file: {
                    if (shown(entry_name) != name) break;
                    const std::string entry_path = joined_path(current, entry_name);
                    auto resolved = canonical(entry_path);
                    if (!resolved) return base::fail("Could not read " + shown(entry_path) + ": " + resolved.error());
                    if (!inside(folder, *resolved)) return base::fail(std::string(PATH_ESCAPES));
                    matches.push_back(std::move(*resolved));
                    if (matches.size() == 2)
                        return base::fail("Could not read " + std::string(name) + ": more than one match.");
                    break;
                }
                case EntryKind::folder:
                    if (!entry_name.starts_with('.') && entry_name != "node_modules")
                        pending.push_back(joined_path(current, entry_name));
                    break;
                case EntryKind::link:
                case EntryKind::other:
                    break;
            }
        }
    }
    if (matches.empty()) return base::fail("Could not read " + std::string(name) + ": No such file or directory");
    return std::move(matches.front());
}

Result<std::string> absolute_path(std::string_view path, const std::optional<std::string>& home) {
    if (path.find('\0') != std::string_view::npos) return base::fail(std::string(NOT_A_FULL_PATH));
    std::string result;
    if (path.starts_with('~')) {
        if (path.size() > 1 && path[1] != '/') return base::fail(std::string(NOT_A_FULL_PATH));
        if (!home) return base::fail(std::string(NO_HOME));
        std::string_view rest = path.substr(1);
        while (rest.starts_with('/')) rest.remove_prefix(1);
        // Joined as a path: one "/" between the two unless the home folder
        // already ends in one (or is empty).
        result = *home;
        if (!result.empty() && result.back() != '/') result += '/';
        result += rest;
    } else {
        result = std::string(path);
    }
    if (!result.starts_with('/')) return base::fail(std::string(NOT_A_FULL_PATH));
    return result;
}

}  // namespace wynd::files
