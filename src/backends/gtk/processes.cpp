// The GTK desktop's processes, read from /proc. A process's start is the
// boot time of /proc/stat (read once, so a change of the clock does not
// re-key every window) plus field 22 of /proc/<pid>/stat in clock ticks.
// A process belongs to an application when /proc/<pid>/exe lies in a
// bundle folder (<name>.app/Contents/MacOS/<file>); it has the bundle's
// identifier only when that file is the bundle's own executable
// (CFBundleExecutable). Launches and quits are found by a look at /proc
// every second that posts one notification to the main thread when the set
// of bundled processes changed. The look lists the process ids and reads
// only the processes it has not seen yet: each new one at the first look
// that finds it and once more at the next, since a process caught between
// its fork and its exec still shows its parent's executable. A process
// that execs into a bundle later than that is not noticed as a launch.
// When no process has started since the last look (the newest process id
// in /proc/loadavg is the same, and every process seen is settled), a look
// only asks whether the bundled processes still run: a still desktop costs
// the watcher one small read a second, not a pass over every process.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "backends/gtk/processes.hpp"
#include "runtime/emergency_processes/processes.hpp"
#include "app/channel_startup/running_copies.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
// Named, not anonymous: the backend's files are compiled in batches.
namespace proc_listing {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Seconds since 1970 at boot, from the `btime` line of /proc/stat.
std::optional<std::int64_t> boot_time() {
    static const std::optional<std::int64_t> once = []() -> std::optional<std::int64_t> {
        auto text = read_file("/proc/stat");
        if (!text) return std::nullopt;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("btime ", 0) == 0) {
                try {
                    return std::stoll(line.substr(6));
                } catch (...) {
                    return std::nullopt;
                }
            }
        }
        return std::nullopt;
    }();
    return once;
}

std::optional<std::uint64_t> start_ticks(std::uint32_t pid) {
    auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    auto parsed = emergency_processes::parse_stat(*text);
    if (!parsed || parsed->pid != pid) return std::nullopt;
    return parsed->row.start;
}

std::optional<platform::ProcessStart> start_of(std::uint32_t pid) {
    auto boot = boot_time();
    auto ticks = start_ticks(pid);
    const long per_second = ::sysconf(_SC_CLK_TCK);
    if (!boot || !ticks || per_second <= 0) return std::nullopt;
    const auto whole = std::int64_t(*ticks / std::uint64_t(per_second));
    const auto rest = std::int64_t(*ticks % std::uint64_t(per_second));
    return platform::ProcessStart{*boot + whole, rest * 1000000 / per_second};
}

// One readlink, no stat before it: the launch watcher asks this of every
// new process.
std::optional<std::string> executable_of(std::uint32_t pid) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%u/exe", pid);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link, target.data(), target.size());
    if (length <= 0 || std::size_t(length) >= target.size()) return std::nullopt;
    target.resize(std::size_t(length));
    return target;
}

struct Bundled {
    std::uint32_t pid = 0;
    platform::ProcessStart start;
    platform::RunningApplication application;
};

// The application of one process, when its executable lies in a bundle.
std::optional<Bundled> bundled(std::uint32_t pid) {
    auto executable = executable_of(pid);
    if (!executable) return std::nullopt;
    auto bundle = channel_startup::bundle_of_executable(*executable);
    if (!bundle) return std::nullopt;
    auto start = start_of(pid);
    if (!start) return std::nullopt;
    const auto info = channel_startup::bundle_info_of(*bundle);
    Bundled out;
    out.pid = pid;
    out.start = *start;
    out.application.bundle_identifier = info.identifier;
    out.application.bundle_path = *bundle;
    if (info.executable)
        out.application.bundle_executable = (std::filesystem::path(*bundle) / "Contents" / "MacOS" / *info.executable).string();
    out.application.executable = *executable;
    out.application.launched_at_ms = double(start->seconds) * 1000.0 + double(start->microseconds) / 1000.0;
    return out;
}

bool launched_before(const Bundled& a, const Bundled& b) {
    return std::tie(a.start.seconds, a.start.microseconds, a.pid) <
           std::tie(b.start.seconds, b.start.microseconds, b.pid);
}

// The ids of the processes now running, from /proc's folder names.
std::vector<std::uint32_t> running_pids() {
    std::vector<std::uint32_t> out;
    DIR* folder = ::opendir("/proc");
    if (!folder) return out;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        std::uint32_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size()) out.push_back(pid);
    }
    ::closedir(folder);
    return out;
}

// Every bundled process, by start and then pid.
std::vector<Bundled> scan() {
    std::vector<Bundled> out;
    for (const auto pid : running_pids())
        if (auto found = bundled(pid)) out.push_back(std::move(*found));
    std::sort(out.begin(), out.end(), launched_before);
    return out;
}

using Key = std::tuple<std::uint32_t, std::int64_t, std::int64_t>;

std::set<Key> keys_of(const std::vector<Bundled>& processes) {
    std::set<Key> keys;
    for (const auto& p : processes) keys.emplace(p.pid, p.start.seconds, p.start.microseconds);
    return keys;
}

// What the launch watcher learnt of one process: its application when it
// runs a bundle's executable, and whether it has been read twice.
struct Seen {
    std::uint32_t pid = 0;
    std::optional<Bundled> bundled;
    bool settled = false;
};

// The id the kernel gave last, to a process or a thread, from the last field
// of /proc/loadavg (in this process's pid namespace).
std::optional<std::uint32_t> newest_pid() {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[128];
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    if (length <= 0) return std::nullopt;
    std::string_view line(text, std::size_t(length));
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    line.remove_prefix(line.rfind(' ') + 1);
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return pid;
}

bool still_runs(std::uint32_t pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// What the launch watcher knows between looks.
struct Looked {
    std::vector<Seen> seen;  // by pid
    std::optional<std::uint32_t> newest;
};

// One look at /proc: `seen` (by pid) becomes the processes running now,
// those not settled read again; answers the bundled ones by start and then
// pid. When no process started since the last look, only the bundled
// processes seen are asked whether they still run: an id is given again
// only after newer ones, so one that ended cannot stand for another.
std::vector<Bundled> look(Looked& looked) {
    auto& seen = looked.seen;
    auto newest = newest_pid();
    if (newest && newest == looked.newest && std::ranges::all_of(seen, &Seen::settled)) {
        std::erase_if(seen, [](const Seen& process) { return process.bundled && !still_runs(process.pid); });
        std::vector<Bundled> out;
        for (const auto& process : seen)
            if (process.bundled) out.push_back(*process.bundled);
        std::sort(out.begin(), out.end(), launched_before);
        return out;
    }
    // Read before the listing: a process that starts during it changes the
    // id for the next look.
    looked.newest = newest;
    auto pids = running_pids();
    std::sort(pids.begin(), pids.end());
    std::vector<Seen> now;
    now.reserve(pids.size());
    std::vector<Bundled> out;
    auto was = seen.begin();
    for (const auto pid : pids) {
        while (was != seen.end() && was->pid < pid) ++was;
        const bool known = was != seen.end() && was->pid == pid;
        if (known && was->settled) {
            now.push_back(std::move(*was));
        } else {
            Seen process;
            process.pid = pid;
            process.bundled = bundled(pid);
            process.settled = known;
            now.push_back(std::move(process));
        }
        if (now.back().bundled) out.push_back(*now.back().bundled);
    }
    seen = std::move(now);
    std::sort(out.begin(), out.end(), launched_before);
    return out;
}

class ProcProcesses final : public platform::Processes {
public:
    explicit ProcProcesses(std::shared_ptr<PostQueue> queue) : queue_(std::move(queue)) {}
    ~ProcProcesses() override {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }

    std::optional<platform::ProcessStart> start_time(std::uint32_t pid) const override { return start_of(pid); }

    std::optional<std::string> bundle_identifier(std::uint32_t pid) const override {
        auto found = bundled(pid);
        if (!found || !found->application.bundle_executable ||
            found->application.bundle_executable != found->application.executable)
            return std::nullopt;
        return found->application.bundle_identifier;
    }

    std::vector<std::uint32_t> processes_of_bundle(const std::string& identifier) const override {
        std::vector<std::uint32_t> out;
        for (const auto& found : scan())
            if (found.application.bundle_identifier == identifier) out.push_back(found.pid);
        return out;
    }

    // While the launch watcher runs, the applications its latest look
    // found (the look a notification reports, at most a second old);
    // before, a look of its own.
    std::vector<platform::RunningApplication> running_applications() const override {
        std::vector<platform::RunningApplication> out;
        {
            std::lock_guard lock(mutex_);
            if (latest_) {
                for (const auto& found : *latest_) out.push_back(found.application);
                return out;
            }
        }
        for (auto& found : scan()) out.push_back(std::move(found.application));
        return out;
    }

    void observe_launches(std::function<void()> changed) override {
        if (!changed) return;
        std::lock_guard lock(mutex_);
        observers_.push_back(std::move(changed));
        if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
    }

private:
    void watch() {
        // Named, so the thread can be told apart in /proc and in debuggers.
        pthread_setname_np(pthread_self(), "wynd-launches");
        Looked looked;
        auto found = look(looked);
        std::set<Key> known = keys_of(found);
        std::unique_lock lock(mutex_);
        latest_ = std::move(found);
        while (!ending_) {
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return ending_; });
            if (ending_) return;
            lock.unlock();
            found = look(looked);
            auto now = keys_of(found);
            lock.lock();
            latest_ = std::move(found);
            if (now == known) continue;
            known = std::move(now);
            auto observers = observers_;
            (void)post_to(queue_, [observers = std::move(observers)] {
                for (const auto& observer : observers) observer();
            });
        }
    }

    std::shared_ptr<PostQueue> queue_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::vector<std::function<void()>> observers_;
    // The bundled processes of the watcher's latest look; none before it.
    std::optional<std::vector<Bundled>> latest_;
    std::thread watcher_;
};

}  // namespace proc_listing

std::unique_ptr<platform::Processes> make_processes(std::shared_ptr<PostQueue> queue) {
    return std::make_unique<proc_listing::ProcProcesses>(std::move(queue));
}

}  // namespace wynd::gtk
