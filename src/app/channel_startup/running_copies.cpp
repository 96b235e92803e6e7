#include "app/channel_startup/running_copies.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include <plist/plist.h>

namespace wynd::channel_startup {

RunningCopy::RunningCopy(pid_t pid, int pidfd, std::string bundle_identifier, std::string bundle_path)
    : pid_(pid), pidfd_(pidfd), bundle_identifier_(std::move(bundle_identifier)), bundle_path_(std::move(bundle_path)) {}

RunningCopy::RunningCopy(RunningCopy&& other) noexcept
    : pid_(other.pid_), pidfd_(std::exchange(other.pidfd_, -1)),
      bundle_identifier_(std::move(other.bundle_identifier_)), bundle_path_(std::move(other.bundle_path_)) {}

RunningCopy& RunningCopy::operator=(RunningCopy&& other) noexcept {
    if (this != &other) {
        if (pidfd_ >= 0) ::close(pidfd_);
        pid_ = other.pid_;
        pidfd_ = std::exchange(other.pidfd_, -1);
        bundle_identifier_ = std::move(other.bundle_identifier_);
        bundle_path_ = std::move(other.bundle_path_);
    }
    return *this;
}

RunningCopy::~RunningCopy() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

std::optional<std::string> bundle_of_executable(const std::string& executable) {
    const std::filesystem::path exe(executable);
    const auto macos = exe.parent_path();
    const auto contents = macos.parent_path();
    const auto bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    if (bundle.extension() != ".app" || bundle.stem().empty()) return std::nullopt;
    return bundle.string();
}

BundleInfo bundle_info_of(const std::string& bundle_path) {
    BundleInfo info;
    const auto plist = std::filesystem::path(bundle_path) / "Contents" / "Info.plist";
    std::ifstream in(plist, std::ios::binary);
    if (!in) return info;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    if (bytes.empty() || bytes.size() > (1u << 20)) return info;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) return info;
    auto text_of = [root](const char* key) -> std::optional<std::string> {
        plist_t node = plist_dict_get_item(root, key);
        if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
        char* value = nullptr;
        plist_get_string_val(node, &value);
        if (value == nullptr) return std::nullopt;
        std::string out(value);
        std::free(value);
        return out;
    };
    if (plist_get_node_type(root) == PLIST_DICT) {
        info.identifier = text_of("CFBundleIdentifier");
        info.executable = text_of("CFBundleExecutable");
    }
    plist_free(root);
    return info;
}

std::optional<std::string> bundle_identifier_of(const std::string& bundle_path) {
    return bundle_info_of(bundle_path).identifier;
}

std::map<std::string, std::vector<RunningCopy>, std::less<>> RunningCopies::with_identifiers(
    const std::vector<std::string>& identifiers) {
    std::map<std::string, std::vector<RunningCopy>, std::less<>> found;
    for (const auto& identifier : identifiers) {
        if (!found.contains(identifier)) found.emplace(identifier, with_identifier(identifier));
    }
    return found;
}

namespace {

std::string proc_path(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The target of /proc/<pid>/exe, read with one system call per try (this runs
// for every process on each scan).
std::optional<std::string> exe_of(pid_t pid) {
    const std::string link = proc_path(pid, "exe");
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);  // possibly cut short: read again with more room
    }
}

// The process's state letter from /proc/<pid>/stat (after the last ')').
char state_of(pid_t pid) {
    std::ifstream in(proc_path(pid, "stat"));
    std::string line;
    if (!std::getline(in, line)) return '?';
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return '?';
    return line[close + 2];
}

std::optional<std::string> home_of(pid_t pid) {
    std::ifstream in(proc_path(pid, "environ"), std::ios::binary);
    if (!in) return std::nullopt;
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        if (entry.starts_with("HOME=")) return entry.substr(5);
    }
    return std::nullopt;
}

bool same_session(pid_t pid) {
    struct stat info {};
    if (::stat(proc_path(pid, "").c_str(), &info) != 0) return false;
    if (info.st_uid != ::getuid()) return false;
    const char* own_home = std::getenv("HOME");
    const auto home = home_of(pid);
    return home && own_home && *home == own_home;
}

class ProcRunningCopies final : public RunningCopies {
public:
    std::vector<RunningCopy> with_identifier(std::string_view identifier) override {
        auto found = with_identifiers({std::string(identifier)});
        const auto it = found.find(identifier);
        return it == found.end() ? std::vector<RunningCopy>{} : std::move(it->second);
    }

    // One walk over /proc serves every identifier.
    std::map<std::string, std::vector<RunningCopy>, std::less<>> with_identifiers(
        const std::vector<std::string>& identifiers) override {
        std::vector<pid_t> pids;
        if (DIR* dir = ::opendir("/proc")) {
            while (dirent* entry = ::readdir(dir)) {
                char* end = nullptr;
                const long value = std::strtol(entry->d_name, &end, 10);
                if (end != entry->d_name && *end == '\0' && value > 1) pids.push_back(static_cast<pid_t>(value));
            }
            ::closedir(dir);
        }
        std::sort(pids.begin(), pids.end());
        std::map<std::string, std::vector<RunningCopy>, std::less<>> found;
        std::map<std::string, std::optional<std::string>> bundles;  // identifier by bundle, for this scan
        for (pid_t pid : pids) {
            auto copy = identify(pid, bundles);
            if (!copy) continue;
            const auto wanted = std::find(identifiers.begin(), identifiers.end(), copy->bundle_identifier());
            if (wanted != identifiers.end()) found[*wanted].push_back(std::move(*copy));
        }
        return found;
    }

    std::optional<RunningCopy> with_pid(pid_t pid) override {
        if (pid <= 1) return std::nullopt;
        std::map<std::string, std::optional<std::string>> identifiers;
        return identify(pid, identifiers);
    }

    bool finished_launching(const RunningCopy& copy) override {
        if (terminated(copy)) return false;
        const char state = state_of(copy.pid());
        return state != 'Z' && state != 'X' && state != '?';
    }

    void terminate(const RunningCopy& copy) override {
        if (copy.pidfd() < 0) return;
        ::syscall(SYS_pidfd_send_signal, copy.pidfd(), SIGTERM, nullptr, 0);
    }

    bool terminated(const RunningCopy& copy) override {
        if (copy.pidfd() < 0) return true;
        pollfd fd{copy.pidfd(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, 0);
        return ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

private:
    // Opens a pidfd, then checks the process behind it: a bundle executable of
    // this session whose Info.plist names an identifier. Checking after the
    // open means the pidfd names the process that was checked.
    std::optional<RunningCopy> identify(pid_t pid, std::map<std::string, std::optional<std::string>>& cache) {
        const auto exe_before = exe_of(pid);
        if (!exe_before) return std::nullopt;
        const auto bundle = bundle_of_executable(*exe_before);
        if (!bundle) return std::nullopt;
        const int pidfd = pidfd_open(pid);
        if (pidfd < 0) return std::nullopt;
        RunningCopy held(pid, pidfd, {}, *bundle);
        const auto exe_after = exe_of(pid);
        if (!exe_after || *exe_after != *exe_before || !same_session(pid)) return std::nullopt;
        auto [it, inserted] = cache.try_emplace(*bundle);
        if (inserted) it->second = bundle_identifier_of(*bundle);
        if (!it->second) return std::nullopt;
        return RunningCopy(pid, held.release_pidfd(), *it->second, *bundle);
    }
};

}  // namespace

std::unique_ptr<RunningCopies> proc_running_copies() { return std::make_unique<ProcRunningCopies>(); }

}  // namespace wynd::channel_startup
