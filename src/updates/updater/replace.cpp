#include "updates/updater/replace.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_swap/app_swap.hpp"
#include "app/relaunch/bundle_executable.hpp"
#include "base/archive_library.hpp"
#include "base/base64.hpp"
#include "base/io.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "shell/app.hpp"
#include "updates/install_location/macos.hpp"
#include "updates/signing/minisign_signature.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingMark = ".update.";


std::string staging_prefix(const fs::path& bundle) { return "." + bundle.filename().string() + std::string(kStagingMark); }

// The archive's name split into plain components, without a leading "./"
// and a trailing "/". None for an absolute name, "..", or an empty or "."
// component inside it.
std::optional<std::vector<std::string>> entry_components(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.back() == '/') name.remove_suffix(1);
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const auto slash = name.find('/', at);
        const auto part = name.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (part == "." && parts.empty() && at == 0) {
            // "./" before the top folder, as `tar -C dir .` writes it
        } else if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        } else {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return parts;
}

// A link target stays inside the bundle when it is relative, made of plain
// components, and its ".." components all come first and climb no higher
// than the folder holding the link (`depth` folders below the bundle).
// Resolving such a link starts from a real folder inside the bundle and only
// descends after climbing, so chains of such links stay inside too.
bool link_stays_inside(std::string_view target, std::size_t depth) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t ups = 0;
    bool descending = false;
    std::size_t at = 0;
    for (;;) {
        const auto slash = target.find('/', at);
        const auto part = target.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (part == "..") {
            if (descending) return false;
            ++ups;
        } else if (part.empty() || part == ".") {
            return false;
        } else {
            descending = true;
        }
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return ups <= depth;
}

// libarchive's functions; extract_update opens the library before anything
// here reads an archive.
const base::Archive& archive_functions() { return **base::archive_library(); }

struct ArchiveCloser {
    void operator()(archive* a) const { archive_functions().read_free(a); }
};

// Extracts into a folder that this process made and holds open.
class Extraction {
public:
    Extraction(int root, std::string top) : root_(root), top_(std::move(top)) {}

    // Opens (creating when missing) the folder `parts[0..count)` below the
    // root, never through a symbolic link.
    Result<base::UniqueFd> folder(const std::vector<std::string>& parts, std::size_t count) {
        base::UniqueFd current(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
        if (!current) return base::fail("Cannot extract the update: " + base::errno_text(errno));
        for (std::size_t i = 0; i < count; ++i) {
            const char* name = parts[i].c_str();
            if (::mkdirat(current.get(), name, 0700) == 0) {
                created_.push_back(join(parts, i + 1));
            } else if (errno != EEXIST) {
                return base::fail("Cannot extract the update: " + base::errno_text(errno));
            }
            base::UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                if (errno == ELOOP || errno == ENOTDIR)
                    return base::fail("The update archive writes through a link or a file: " + join(parts, i + 1));
                return base::fail("Cannot extract the update: " + base::errno_text(errno));
            }
            current = std::move(next);
        }
        return current;
    }

    Status entry(archive* in, archive_entry* entry) {
        const char* raw = archive_functions().entry_pathname(entry);
        const std::string name = raw ? raw : "";
        auto parts = entry_components(name);
        if (!parts || parts->empty()) return base::fail("The update archive holds an unsafe name: " + name);
        if (parts->front() != top_) return base::fail("The update archive holds more than one top folder.");
        if (archive_functions().entry_hardlink(entry) != nullptr)
            return base::fail("The update archive holds a hard link: " + name);
        const mode_t mode = archive_functions().entry_mode(entry);
        if ((mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
            return base::fail("The update archive holds a set-id or sticky entry: " + name);
        const auto type = archive_functions().entry_filetype(entry);
        parts->erase(parts->begin());  // below the top folder
        const std::size_t depth = parts->empty() ? 0 : parts->size() - 1;

        if (type == AE_IFDIR) {
            if (parts->empty()) {
                folder_modes_.emplace_back(std::string(), mode & 0777);
                return base::ok();
            }
            auto made = folder(*parts, parts->size());
            if (!made) return std::unexpected(made.error());
            folder_modes_.emplace_back(join(*parts, parts->size()), mode & 0777);
            return base::ok();
        }
        if (parts->empty()) return base::fail("The update archive's top folder is not a folder.");
        auto parent = folder(*parts, depth);
        if (!parent) return std::unexpected(parent.error());
        const char* leaf = parts->back().c_str();

        if (type == AE_IFLNK) {
            const char* target = archive_functions().entry_symlink(entry);
            if (target == nullptr || !link_stays_inside(target, depth))
                return base::fail("The update archive holds a link leading outside the bundle: " + name);
            if (::symlinkat(target, parent->get(), leaf) != 0)
                return base::fail("Cannot extract the update: " + name + ": " + base::errno_text(errno));
            return base::ok();
        }
        if (type != AE_IFREG) return base::fail("The update archive holds an entry that is not a file, folder or link: " + name);

        base::UniqueFd file(::openat(parent->get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) return base::fail("Cannot extract the update: " + name + ": " + base::errno_text(errno));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int r = archive_functions().read_data_block(in, &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return base::fail("The update archive is damaged: " + std::string(archive_functions().error_string(in) ? archive_functions().error_string(in) : "read error"));
            std::size_t written = 0;
            while (written < size) {
                const ssize_t n = ::pwrite(file.get(), static_cast<const char*>(block) + written, size - written,
                                           offset + static_cast<off_t>(written));
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return base::fail("Cannot extract the update: " + name + ": " + base::errno_text(errno));
                }
                written += static_cast<std::size_t>(n);
            }
        }
        const la_int64_t length = archive_functions().entry_size(entry);
        if (archive_functions().entry_size_is_set(entry) && ::ftruncate(file.get(), length) != 0)
            return base::fail("Cannot extract the update: " + name + ": " + base::errno_text(errno));
        if (::fchmod(file.get(), mode & 0777) != 0 || ::fsync(file.get()) != 0)
            return base::fail("Cannot extract the update: " + name + ": " + base::errno_text(errno));
        return base::ok();
    }

    // Gives every folder its mode from the archive (owner access while
    // extracting) and syncs them all, deepest first.
    Status finish() {
        for (const auto& [path, mode] : folder_modes_) {
            if (::fchmodat(root_, path.empty() ? "." : path.c_str(), mode | 0700, 0) != 0)
                return base::fail("Cannot extract the update: " + base::errno_text(errno));
        }
        std::vector<std::string> folders = created_;
        for (const auto& [path, mode] : folder_modes_) folders.push_back(path);
        std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (const auto& path : folders) {
            base::UniqueFd dir(::openat(root_, path.empty() ? "." : path.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dir || ::fsync(dir.get()) != 0) return base::fail("Cannot sync the update: " + base::errno_text(errno));
        }
        if (::fsync(root_) != 0) return base::fail("Cannot sync the update: " + base::errno_text(errno));
        return base::ok();
    }

private:
    static std::string join(const std::vector<std::string>& parts, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out += '/';
            out += parts[i];
        }
        return out;
    }

    int root_;
    std::string top_;
    std::vector<std::string> created_;
    std::vector<std::pair<std::string, mode_t>> folder_modes_;
};

// Extracts the archive's one top folder into `staging` (an empty folder).
Status extract_update(std::span<const std::uint8_t> bytes, const fs::path& staging) {
    if (auto library = base::archive_library(); !library) return base::fail("Cannot read the update archive: " + library.error());
    std::unique_ptr<archive, ArchiveCloser> in(archive_functions().read_new());
    if (!in) return base::fail("Cannot read the update archive.");
    archive_functions().read_support_filter_gzip(in.get());
    archive_functions().read_support_format_tar(in.get());
    if (archive_functions().read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return base::fail("The update archive cannot be read: " + std::string(archive_functions().error_string(in.get()) ? archive_functions().error_string(in.get()) : "unknown format"));
    base::UniqueFd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return base::fail("Cannot extract the update: " + base::errno_text(errno));

    std::optional<Extraction> extraction;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_functions().read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return base::fail("The update archive is damaged: " + std::string(archive_functions().error_string(in.get()) ? archive_functions().error_string(in.get()) : "read error"));
        if (archive_functions().filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
            return base::fail("The update archive is not a gzip-compressed tar archive.");
        const char* raw = archive_functions().entry_pathname(entry);
        if (auto parts = entry_components(raw ? raw : ""); parts && parts->empty() && archive_functions().entry_filetype(entry) == AE_IFDIR)
            continue;  // "./" itself
        if (!extraction) {
            auto parts = entry_components(raw ? raw : "");
            if (!parts || parts->empty()) return base::fail("The update archive holds an unsafe name: " + std::string(raw ? raw : ""));
            if (fs::path(parts->front()).extension() != ".app")
                return base::fail("The update archive's top folder is not an application bundle.");
            extraction.emplace(root.get(), parts->front());
        }
        if (auto done = extraction->entry(in.get(), entry); !done) return done;
    }
    if (!extraction) return base::fail("The update archive is empty.");
    return extraction->finish();
}

// The executable Info.plist names must be an executable regular file.
Status check_executable(const fs::path& staged) {
    const auto executable = relaunch::bundle_executable(staged);
    if (!executable) return base::fail("The update names no executable.");
    struct stat info {};
    if (::lstat(executable->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0)
        return base::fail("The update's executable is missing or cannot run.");
    return base::ok();
}

Status sync_folder(const fs::path& folder) {
    base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.get()) != 0) return base::fail(base::errno_text(errno));
    return base::ok();
}

}  // namespace

fs::path update_staging_path(const fs::path& bundle) {
    return bundle.parent_path() / (staging_prefix(bundle) + std::to_string(::getpid()));
}

void clear_update_leftovers(const fs::path& bundle) {
    if (bundle.filename().empty()) return;
    const auto prefix = staging_prefix(bundle);
    std::error_code error;
    for (const auto& item : fs::directory_iterator(bundle.parent_path(), error)) {
        const auto name = item.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const auto digits = std::string_view(name).substr(prefix.size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
        const bool gone = pid != ::getpid() && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
        if (gone || pid == ::getpid()) {
            std::error_code ignored;
            fs::remove_all(item.path(), ignored);  // never follows links
        }
    }
}

Status replace_bundle(const fs::path& bundle, const ReleaseRecord& offered, std::span<const std::uint8_t> archive,
                      std::string_view key_text) {
    auto signature = base::base64_decode(offered.signature);
    if (!signature) return base::fail("The update signature cannot be decoded: " + signature.error());
    if (auto verified = signing::verify_release(archive, *signature, key_text, offered.version); !verified)
        return base::fail(verified.error().message);

    struct stat running {};
    if (::lstat(bundle.c_str(), &running) != 0 || !S_ISDIR(running.st_mode))
        return base::fail("Cannot find the application bundle to replace.");
    clear_update_leftovers(bundle);
    const auto staging = update_staging_path(bundle);
    if (::mkdir(staging.c_str(), 0700) != 0) return base::fail("Cannot prepare the update: " + base::errno_text(errno));
    const auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    if (auto extracted = extract_update(archive, staging); !extracted) {
        discard();
        return extracted;
    }
    if (auto runnable = check_executable(staging); !runnable) {
        discard();
        return runnable;
    }
    if (auto parent = sync_folder(bundle.parent_path()); !parent) {
        discard();
        return base::fail("Cannot sync the update: " + parent.error());
    }
    if (auto exchanged = app_swap::swap(staging.string(), bundle.string()); !exchanged) {
        discard();
        return base::fail("Cannot put the update in place: " + exchanged.error());
    }
    // From here the new bundle is in place.
    if (auto parent = sync_folder(bundle.parent_path()); !parent)
        base::write_stderr("Wynd could not sync the updated bundle's folder: " + parent.error() + "\n");
    std::error_code removed;
    fs::remove_all(staging, removed);
    if (removed) base::write_stderr("Wynd could not remove the replaced bundle: " + removed.message() + "\n");
    return base::ok();
}

Status replace_application(const shell::AppHandle& app, const ReleaseRecord& offered,
                           std::span<const std::uint8_t> archive) {
    const auto bundle = install_location::macos::running_bundle();
    if (!bundle) return base::fail("Wynd is not running from an application bundle.");
    const auto* enforcement = app.try_state<update_enforcement::Enforcement>();
    const std::string key = enforcement ? enforcement->key : std::string();
    return replace_bundle(*bundle, offered, archive, key);
}

}  // namespace wynd::updater
