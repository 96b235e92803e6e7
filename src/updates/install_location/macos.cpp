#include "updates/install_location/macos.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/app_swap/app_swap.hpp"
#include "app/channel_startup/running_copies.hpp"
#include "app/opener/opener.hpp"
#include "app/relaunch/bundle_executable.hpp"
#include "app/relaunch/command.hpp"
#include "base/crypto.hpp"
#include "base/executable.hpp"
#include "base/io.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "base/utf8.hpp"
#include "context/release_channel/registry.hpp"
#include "shell/app.hpp"

namespace wynd::install_location {

namespace fs = std::filesystem;

nlohmann::ordered_json InstallLocation::to_json() const {
    return {{"path", path}, {"inApplications", in_applications}};
}

namespace {

// Whether `path` lies in `folder` (component by component).
bool lies_under(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto start = at;
        if (base::next_code_point(bytes, at) < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(start, at - start));
        }
    }
    return out;
}

namespace {
std::string display_text(const fs::path& path) { return lossy_text(path.native()); }
}  // namespace

InstallLocation install_location_of(const fs::path& bundle, const char* home) {
    InstallLocation location;
    location.path = display_text(bundle);
    location.in_applications = lies_under(bundle, "/Applications") ||
                               (home != nullptr && *home != '\0' && lies_under(bundle, fs::path(home) / "Applications"));
    return location;
}

std::optional<InstallLocation> read_install_location() {
    const auto bundle = macos::running_bundle();
    if (!bundle) return std::nullopt;
    return install_location_of(macos::untranslocated(*bundle), std::getenv("HOME"));
}

}  // namespace wynd::install_location

namespace wynd::install_location::macos {

namespace fs = std::filesystem;

namespace {


// The volume roots of this user: /Volumes, /media/<user>, /run/media/<user>.
std::vector<fs::path> volume_roots() {
    std::vector<fs::path> roots{"/Volumes"};
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_name != nullptr) {
        roots.push_back(fs::path("/media") / user->pw_name);
        roots.push_back(fs::path("/run/media") / user->pw_name);
    }
    return roots;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// A mountinfo field with its octal escapes (\040 for a space) decoded.
std::string unescape_mount(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::optional<std::string> channel_of(const base::SemVer& version) {
    if (version.pre.empty()) return std::string("stable");
    return version.pre.substr(0, version.pre.find('.'));
}

struct ManifestEntry {
    std::string path;
    std::string line;
};

Status hash_file(const fs::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::fail("Code signing check failed (" + std::to_string(-errno) + ").");
    base::UniqueFd file(fd);
    const auto crypto = base::crypto();
    if (!crypto) return base::fail("Code signing check failed: " + crypto.error());
    const base::Crypto& evp = **crypto;
    std::unique_ptr<EVP_MD_CTX, decltype(evp.md_ctx_free)> context(evp.md_ctx_new(), evp.md_ctx_free);
    if (!context || evp.digest_init_ex(context.get(), evp.sha256(), nullptr) != 1)
        return base::fail("Code signing check failed: SHA-256 is unavailable.");
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail("Code signing check failed (" + std::to_string(-errno) + ").");
        }
        if (n == 0) break;
        evp.digest_update(context.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    evp.digest_final_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return base::ok();
}

Status manifest_walk(const fs::path& root, const std::string& relative, std::vector<ManifestEntry>& entries) {
    const fs::path here = relative.empty() ? root : root / relative;
    struct stat info {};
    if (::lstat(here.c_str(), &info) != 0) return base::fail("Code signing check failed (" + std::to_string(-errno) + ").");
    std::ostringstream line;
    line << (relative.empty() ? "." : relative) << '\t';
    const auto mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
        line << "dir\t" << std::oct << mode;
        entries.push_back({relative, line.str()});
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(here, error)) names.push_back(item.path().filename().string());
        if (error) return base::fail("Code signing check failed (" + std::to_string(-error.value()) + ").");
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (auto walked = manifest_walk(root, relative.empty() ? name : relative + "/" + name, entries); !walked)
                return walked;
        }
        return base::ok();
    }
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const auto target = fs::read_symlink(here, error);
        if (error) return base::fail("Code signing check failed (" + std::to_string(-error.value()) + ").");
        line << "link\t" << target.native();
        entries.push_back({relative, line.str()});
        return base::ok();
    }
    if (S_ISREG(info.st_mode)) {
        std::string digest;
        if (auto hashed = hash_file(here, digest); !hashed) return hashed;
        line << "file\t" << std::oct << mode << std::dec << '\t' << info.st_size << '\t' << digest;
        entries.push_back({relative, line.str()});
        return base::ok();
    }
    line << "other\t" << std::oct << info.st_mode;
    entries.push_back({relative, line.str()});
    return base::ok();
}

Result<base::ExitStatus> run_captured(base::SpawnOptions options, std::string& error_text) {
    options.stdin_mode = base::Stdio::null;
    options.stdout_mode = base::Stdio::null;
    options.stderr_mode = base::Stdio::pipe;
    auto child = base::spawn(std::move(options));
    if (!child) return std::unexpected(child.error());
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(child->stderr_pipe.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        error_text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return child->wait();
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

constexpr std::string_view kChanged = "The copy in Applications changed during installation.";

}  // namespace

std::optional<fs::path> running_bundle() {
    const auto& exe = base::executable_path();
    if (!exe) return std::nullopt;
    const auto bundle = exe->parent_path().parent_path().parent_path();
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

fs::path untranslocated(const fs::path& path) { return path; }

std::optional<std::string> bundle_info(const fs::path& bundle, const std::string& key) {
    return relaunch::info_string(bundle, key);
}

fs::path applications_folder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? fs::path(home) / "Applications" : fs::path("/Applications");
}

std::optional<fs::path> installed_copy(const fs::path& bundle) {
    return installed_copy(bundle, applications_folder(), release_channel::registry());
}

std::optional<fs::path> installed_copy(const fs::path& bundle, const fs::path& applications,
                                       const nlohmann::ordered_json& registry) {
    if (bundle.filename().empty()) return std::nullopt;
    const auto candidate = applications / bundle.filename();
    const auto identifier = bundle_info(bundle, "CFBundleIdentifier");
    if (!identifier) return candidate;
    if (bundle_info(candidate, "CFBundleIdentifier") == identifier) return candidate;
    for (const char* group : {"channels", "retired"}) {
        const auto entries = registry.find(group);
        if (entries == registry.end() || !entries->is_object()) continue;
        for (const auto& [channel, entry] : entries->items()) {
            if (!entry.is_object()) continue;
            const auto name = entry.find("name");
            if (name == entry.end() || !name->is_string()) continue;
            const auto named = applications / (name->get<std::string>() + ".app");
            if (bundle_info(named, "CFBundleIdentifier") == identifier) return named;
        }
    }
    return candidate;
}

bool newer_installed(const fs::path& running, const fs::path& installed) {
    const auto mine = bundle_info(running, "CFBundleShortVersionString");
    const auto theirs = bundle_info(installed, "CFBundleShortVersionString");
    if (!mine || !theirs) return false;
    const auto a = base::SemVer::parse(*mine);
    const auto b = base::SemVer::parse(*theirs);
    if (!a || !b) return false;
    if (channel_of(*a) != channel_of(*b)) return false;
    return *b > *a;
}

std::optional<fs::path> volume_of(const fs::path& path, std::string_view mountinfo, bool read_only) {
    if (!read_only) return std::nullopt;
    std::optional<fs::path> best;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options …
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
        const fs::path mount(unescape_mount(point));
        if (!lies_within(path, mount)) continue;
        if (!best || mount.native().size() > best->native().size()) best = mount;
    }
    if (!best) return std::nullopt;
    for (const auto& root : volume_roots()) {
        if (lies_within(*best, root) && *best != root) return best;
    }
    return std::nullopt;
}

std::optional<fs::path> disk_image_volume(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return volume_of(path, text.str(), (info.f_flag & ST_RDONLY) != 0);
}

Result<std::string> bundle_manifest(const fs::path& bundle) {
    std::vector<ManifestEntry> entries;
    if (auto walked = manifest_walk(bundle, "", entries); !walked) return std::unexpected(walked.error());
    std::string out;
    for (const auto& entry : entries) {
        out += entry.line;
        out += '\n';
    }
    return out;
}

Result<DestinationState> destination_state(const fs::path& destination) {
    struct stat info {};
    if (::lstat(destination.c_str(), &info) != 0) {
        if (errno == ENOENT) return DestinationState{};
        return base::fail(base::errno_text(errno));
    }
    return DestinationState{true, info.st_dev, info.st_ino};
}

Status commit(const fs::path& staging, const fs::path& destination, const DestinationState& recorded) {
    auto now = destination_state(destination);
    if (!now) return std::unexpected(now.error());
    if (now->present) {
        if (recorded.present && recorded.device == now->device && recorded.inode == now->inode &&
            !newer_installed(staging, destination)) {
            if (auto swapped = app_swap::swap(staging.string(), destination.string()); !swapped)
                return base::fail(swapped.error());
            return base::ok();
        }
        return base::fail(std::string(kChanged));
    }
    if (!recorded.present && !newer_installed(staging, destination)) {
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) return base::fail(std::string(kChanged));
            return base::fail(base::errno_text(errno));
        }
        return base::ok();
    }
    return base::fail(std::string(kChanged));
}

Result<fs::path> admit(const fs::path& bundle, const std::string& requirement) {
    return admit(bundle, requirement, applications_folder(), release_channel::registry());
}

Result<fs::path> admit(const fs::path& bundle, const std::string& requirement, const fs::path& applications,
                       const nlohmann::ordered_json& registry) {
    const auto destination = installed_copy(bundle, applications, registry);
    if (bundle.filename().empty() || !destination) return base::fail("Wynd has no bundle name.");
    auto recorded = destination_state(*destination);
    if (!recorded) return std::unexpected(recorded.error());
    if (newer_installed(bundle, *destination))
        return base::fail("A newer version is already in Applications. Open that copy instead.");
    const auto staging = applications / ("." + bundle.filename().string() + "." + std::to_string(::getpid()));
    const auto clear = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    clear();
    const auto outcome = [&]() -> Status {
        base::SpawnOptions copy;
        copy.program = "/bin/cp";
        copy.args = {"-a", "--no-target-directory", "--", bundle.string(), staging.string()};
        std::string error_text;
        auto copied = run_captured(std::move(copy), error_text);
        if (!copied) return base::fail(copied.error());
        if (!copied->success())
            return base::fail("Copying to Applications failed: " + trimmed(lossy_text(error_text)));
        if (!base::json::is_valid_utf8(staging.native())) return base::fail("The app path is not valid Unicode.");
        auto copy_manifest = bundle_manifest(staging);
        if (!copy_manifest) return base::fail(copy_manifest.error());
        if (*copy_manifest != requirement) return base::fail("The copied app could not be verified (1).");
        // Downloaded files carry no quarantine mark here: nothing to remove.
        return commit(staging, *destination, *recorded);
    }();
    clear();  // after a swap: the old copy
    if (!outcome) return std::unexpected(outcome.error());
    return *destination;
}

const std::string_view INSTALL_SCRIPT = R"SH(i=0
while kill -0 "$1" 2>/dev/null; do
  if [ "$i" -ge 300 ]; then
    echo "Wynd could not finish the move to Applications: process $1 did not exit within 60 seconds" >&2
    exit 1
  fi
  sleep 0.2
  i=$((i + 1))
done
if ! "$6" "$2" --args "$5"; then
  "$7" "Couldn’t open $4" "It’s installed in Applications. Open it there to try again." "Open Applications"
  gio open -- "${2%/*}" >/dev/null 2>&1
  exit 1
fi
if [ -n "$3" ]; then
  n=0
  while [ "$n" -lt 3 ]; do
    sleep 2
    if gio mount -u -- "$3"; then
      break
    fi
    n=$((n + 1))
  done
fi
exit 0
)SH";

base::SpawnOptions build_install_command(std::uint32_t pid, const fs::path& destination,
                                         const std::optional<fs::path>& volume, const std::string& name,
                                         const fs::path& opener, const fs::path& alert,
                                         std::string_view path_variable) {
    base::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c",
                    std::string(INSTALL_SCRIPT),
                    "sh",
                    std::to_string(pid),
                    destination.string(),
                    volume ? volume->string() : std::string(),
                    name,
                    "--relaunch-activate",
                    opener.string(),
                    alert.string()};
    auto environment = base::current_environment();
    environment["PATH"] = std::string(path_variable);
    options.env = std::move(environment);
    options.stdin_mode = base::Stdio::null;
    options.stdout_mode = base::Stdio::null;
    options.stderr_mode = base::Stdio::inherit;
    options.new_process_group = true;
    return options;
}

Services services(const shell::AppHandle& app) {
    Services s;
    s.running_bundle = running_bundle;
    s.untranslocated = untranslocated;
    s.disk_image_volume = disk_image_volume;
    s.installed_copy = [](const fs::path& bundle) { return installed_copy(bundle); };
    s.designated_requirement = []() -> Result<std::string> {
        const auto bundle = running_bundle();
        if (!bundle) return base::fail("Code signing returned no object.");
        return bundle_manifest(*bundle);
    };
    s.running_at = [](const fs::path& installed) {
        const auto identifier = bundle_info(installed, "CFBundleIdentifier");
        if (!identifier) return false;
        auto copies = channel_startup::proc_running_copies()->with_identifier(*identifier);
        for (const auto& copy : copies) {
            if (fs::path(copy.bundle_path()) == installed) return true;
        }
        return false;
    };
    s.newer_installed = newer_installed;
    s.exists_no_follow = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    };
    s.applications_writable = [] {
        std::error_code error;
        fs::create_directories(applications_folder(), error);
        return ::access(applications_folder().c_str(), W_OK) == 0;
    };
    s.open_installed = [](const fs::path& installed) {
        const auto& executable = base::executable_path();
        if (!executable) return false;
        base::SpawnOptions open;
        open.program = executable->parent_path() / relaunch::OPENER_NAME;
        open.args = {installed.string(), "--args", "--relaunch-activate"};
        std::string ignored;
        auto ran = run_captured(std::move(open), ignored);
        return ran && ran->success();
    };
    s.reveal = [app](const fs::path& path) { (void)opener::reveal(app, path.string()); };
    s.show_manual_install = [app](const fs::path& bundle) {
        (void)opener::reveal(app, bundle.string());
        (void)opener::open(app, applications_folder().string());
    };
    s.copy_to_applications = [](const fs::path& bundle, const std::string&,
                                const std::string& requirement) -> Result<fs::path> {
        return admit(bundle, requirement);
    };
    s.start_relaunch_script = [](const std::optional<fs::path>& volume, const std::string& name,
                                 const fs::path& installed) -> Status {
        const auto& executable = base::executable_path();
        if (!executable) return base::fail("Cannot locate Wynd's executable.");
        const auto tools = executable->parent_path();
        auto command = build_install_command(static_cast<std::uint32_t>(::getpid()), installed, volume, name,
                                             tools / relaunch::OPENER_NAME, tools / "wynd-alert");
        auto started = base::spawn(std::move(command));
        if (!started) return base::fail(started.error());
        return base::ok();  // the script outlives this process
    };
    return s;
}

bool install(const shell::AppHandle& app) { return run_gate(services(app)); }

}  // namespace wynd::install_location::macos
