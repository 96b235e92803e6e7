#include "runtime/emergency_processes/processes.hpp"

#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/log.hpp"

namespace wynd::emergency_processes {

namespace {

template <class T>
bool parse_number(std::string_view text, T& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads a small file whole; nothing when it cannot be opened or read.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 64 * 1024) break;
    }
    ::close(fd);
    return text;
}

std::optional<StatLine> stat_of(const std::filesystem::path& proc_root, std::uint32_t pid) {
    auto text = read_small_file(proc_root / std::to_string(pid) / "stat");
    if (!text) return std::nullopt;
    return parse_stat(*text);
}

}  // namespace

std::optional<StatLine> parse_stat(std::string_view text) {
    auto open = text.find(" (");
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatLine line;
    if (!parse_number(text.substr(0, open), line.pid)) return std::nullopt;
    // Fields after the name, separated by single spaces: state ppid pgrp
    // session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime
    // cstime priority nice threads itrealvalue starttime ...
    std::string_view rest = text.substr(close + 1);
    std::string_view fields[20];
    std::size_t count = 0;
    while (count < 20) {
        auto begin = rest.find_first_not_of(" \n");
        if (begin == std::string_view::npos) break;
        rest.remove_prefix(begin);
        auto end = rest.find_first_of(" \n");
        fields[count++] = rest.substr(0, end);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    if (count < 20 || fields[0].size() != 1) return std::nullopt;
    line.state = fields[0][0];
    std::int64_t ppid = 0;
    std::int64_t pgid = 0;
    if (!parse_number(fields[1], ppid) || !parse_number(fields[2], pgid) || !parse_number(fields[19], line.row.start))
        return std::nullopt;
    if (ppid < 0 || pgid < 0 || ppid > UINT32_MAX || pgid > UINT32_MAX) return std::nullopt;
    line.row.ppid = static_cast<std::uint32_t>(ppid);
    line.row.pgid = static_cast<std::uint32_t>(pgid);
    return line;
}

std::optional<Listing> listing(const std::filesystem::path& proc_root) {
    std::error_code error;
    std::filesystem::directory_iterator entries(proc_root, error);
    if (error) return std::nullopt;
    Listing out;
    for (const auto& entry : entries) {
        std::uint32_t pid = 0;
        if (!parse_number(entry.path().filename().native(), pid) || pid == 0) continue;
        auto line = stat_of(proc_root, pid);
        if (!line || line->pid != pid || line->state == 'Z' || line->state == 'X' || line->state == 'x') continue;
        out[pid] = line->row;
    }
    return out;
}

void descendants(std::uint32_t root, const Listing& listing, Owned& owned) {
    // A root already owned keeps its row: a listed process with another start
    // time merely reuses its pid.
    if (auto it = listing.find(root); it != listing.end() && !owned.contains(root)) owned[root] = it->second;
    for (;;) {
        std::size_t before = owned.size();
        for (const auto& [pid, row] : listing) {
            auto mine = owned.find(pid);
            if (mine != owned.end() && mine->second.start == row.start) continue;
            auto parent_owned = owned.find(row.ppid);
            if (parent_owned == owned.end()) continue;
            // The parent must still be the process we own, not a newcomer
            // that reuses its pid.
            auto parent_listed = listing.find(row.ppid);
            if (parent_listed == listing.end() || parent_listed->second.start != parent_owned->second.start) continue;
            owned[pid] = row;
        }
        if (owned.size() == before) break;
    }
}

std::vector<std::uint32_t> alive(const Owned& owned, const Listing& listing) {
    std::vector<std::uint32_t> out;
    for (const auto& [pid, row] : owned) {
        auto it = listing.find(pid);
        if (it != listing.end() && it->second.start == row.start) out.push_back(pid);
    }
    return out;
}

std::vector<Kill> kill_plan(const Owned& owned, const Listing& listing) {
    std::vector<Kill> out;
    for (auto pid : alive(owned, listing)) {
        if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) continue;
        const auto& row = listing.at(pid);
        out.push_back(Kill{pid, row.pgid == pid, row.start});
    }
    return out;
}

void System::send_kill(const Kill& kill) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(kill.pid), 0u));
    if (fd < 0) return;
    // The descriptor now names one process for good; make sure it is the one
    // that was planned before signalling through it.
    auto line = stat_of("/proc", kill.pid);
    if (line && line->pid == kill.pid && line->row.start == kill.start && line->state != 'Z') {
        if (kill.group && line->row.pgid == kill.pid) ::kill(-static_cast<pid_t>(kill.pid), SIGKILL);
        ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0u);
    }
    ::close(fd);
}

void watch(std::uint32_t pid, Owned owned, const System& system) {
    base::Clock& clock = system.clock ? *system.clock : base::default_clock();
    const auto deadline = clock.now() + GRACE;
    while (clock.now() < deadline) {
        clock.sleep_for(CYCLE);
        auto listed = system.list();
        if (!listed) continue;
        if (owned.empty()) descendants(pid, *listed, owned);
        auto living = alive(owned, *listed);
        if (living.empty()) return;
        for (auto member : living) descendants(member, *listed, owned);
    }
    auto listed = system.list();
    if (!listed) {
        base::write_stderr("Wynd could not enumerate owned processes at the emergency deadline.\n");
        return;
    }
    for (const auto& kill : kill_plan(owned, *listed)) system.kill(kill);
    base::write_stderr("Wynd emergency runtime cleanup deadline reached.\n");
}

std::thread stop_after_grace(std::uint32_t pid, System system, std::shared_ptr<std::atomic<bool>> faulted) {
    Owned owned;
    if (auto listed = system.list()) descendants(pid, *listed, owned);
    return std::thread([pid, owned = std::move(owned), system = std::move(system), faulted]() mutable {
        try {
            watch(pid, std::move(owned), system);
        } catch (...) {
            if (faulted) faulted->store(true);
        }
    });
}

}  // namespace wynd::emergency_processes
