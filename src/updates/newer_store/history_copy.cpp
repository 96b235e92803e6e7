#include "updates/newer_store/history_copy.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/executable.hpp"
#include "base/io.hpp"
#include "base/log.hpp"
#include "runtime/desktop.hpp"
#include "runtime/emergency_processes/processes.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::newer_store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kParentName = "history-copies";

// The copy now open: its folder and its runtime's process group.
struct OpenCopy {
    fs::path folder;
    pid_t group = 0;
};

std::mutex open_copy_mutex;
std::optional<OpenCopy> open_copy;


class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Removes everything inside the open folder `dir`, entry by entry, without
// following links: folders are opened with O_NOFOLLOW relative to their
// parent, so a link swapped in for a folder is never entered.
bool remove_contents(int dir, std::string& error) {
    int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) {
        error = base::errno_text(errno);
        return false;
    }
    DIR* stream = ::fdopendir(listed);
    if (stream == nullptr) {
        error = base::errno_text(errno);
        ::close(listed);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(stream);

    bool ok = true;
    for (const auto& name : names) {
        struct stat info {};
        if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            error = base::errno_text(errno);
            ok = false;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
                error = base::errno_text(errno);
                ok = false;
            }
            continue;
        }
        Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0) {
            error = base::errno_text(errno);
            ok = false;
            continue;
        }
        if (!remove_contents(sub.get(), error)) ok = false;
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            error = base::errno_text(errno);
            ok = false;
        }
    }
    return ok;
}

// Whether a live (not zombie) process of `group` remains. A listing that
// cannot be read counts as alive, so nothing is removed under a runtime that
// may still write there.
bool group_alive(pid_t group) {
    auto listing = emergency_processes::listing();
    if (!listing) return true;
    for (const auto& [pid, row] : *listing) {
        if (row.pgid == static_cast<std::uint32_t>(group)) return true;
    }
    return false;
}

std::string copy_folder_name(pid_t pid) { return "wynd-history-copy-" + std::to_string(pid); }

}  // namespace

Status remove_tree(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return base::ok();
        return base::fail(base::errno_text(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::fail(base::errno_text(errno));
        return base::ok();
    }
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return base::fail(base::errno_text(errno));
    std::string error;
    const bool emptied = remove_contents(dir.get(), error);
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
        return base::fail(emptied ? base::errno_text(errno) : error);
    }
    return base::ok();
}

Result<fs::path> private_copy_parent(const fs::path& cache_folder) {
    std::error_code error;
    fs::create_directories(cache_folder, error);
    if (error) return base::fail("Wynd could not make its cache folder: " + error.message());
    const fs::path parent = cache_folder / kParentName;
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        return base::fail("Wynd could not make its history copy folder: " + base::errno_text(errno));
    }
    struct stat info {};
    if (::lstat(parent.c_str(), &info) != 0) {
        return base::fail("Wynd could not read its history copy folder: " + base::errno_text(errno));
    }
    if (S_ISLNK(info.st_mode)) return base::fail("Wynd's history copy folder " + parent.string() + " is a link.");
    if (!S_ISDIR(info.st_mode)) return base::fail("Wynd's history copy folder " + parent.string() + " is not a folder.");
    if (info.st_uid != ::geteuid()) {
        return base::fail("Wynd's history copy folder " + parent.string() + " belongs to another user.");
    }
    if ((info.st_mode & 077) != 0) {
        return base::fail("Wynd's history copy folder " + parent.string() + " is open to other users.");
    }
    return parent;
}

Result<fs::path> fresh_copy_folder(const fs::path& parent, pid_t pid) {
    const fs::path folder = parent / copy_folder_name(pid);
    if (auto removed = remove_tree(folder); !removed) {
        return base::fail("Wynd could not clear its old history copy: " + removed.error());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 || ::mkdir((folder / "data").c_str(), 0700) != 0) {
        const std::string error = base::errno_text(errno);
        (void)remove_tree(folder);
        return base::fail("Wynd could not make its history copy folder: " + error);
    }
    return folder;
}

Status open_history_copy(const shell::AppHandle& app, const fs::path& history) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    const auto& executable = base::executable_path();
    if (!executable) return base::fail("Cannot locate Wynd's executable.");
    const auto* launcher = app.try_state<RuntimeLauncher>();
    if (launcher == nullptr) return base::fail("Runtime unavailable");
    auto command = launcher->command(app, *executable);
    if (!command) return base::fail(command.error());

    auto cache = shell::well_known_folder(shell::Folder::cache, app.bundle_identifier());
    if (!cache) return base::fail(cache.error());
    auto parent = private_copy_parent(*cache);
    if (!parent) return base::fail(parent.error());
    // A copy opened earlier in this process is given up before its folder
    // name is used again; while its runtime still runs, its files stay.
    if (!discard_history_copy())
        return base::fail("Wynd's earlier history copy is still running. Try again once it has closed.");
    auto folder = fresh_copy_folder(*parent, ::getpid());
    if (!folder) return base::fail(folder.error());
    return open_history_copy_with(app, std::move(*command), *folder, *folder / "data", history);
}

Status open_history_copy_with(const shell::AppHandle& app, RuntimeCommand command, const fs::path& copy_folder,
                              const fs::path& data_root, const fs::path& history) {
    auto give_up = [&](const std::string& text) -> Status {
        (void)remove_tree(copy_folder);
        return base::fail(text);
    };
    if (update_enforcement::is_blocked(app)) return give_up("An update is required to continue using Wynd.");
    Desktop* desktop = desktop_of(app);
    if (desktop == nullptr) return give_up("Runtime unavailable");
    // The waiter that finishes the boot is the application's, from its launcher.
    const auto* launcher = app.try_state<RuntimeLauncher>();
    if (launcher == nullptr || !launcher->await_boot) return give_up("Runtime unavailable");

    command.environment["WYND_DATA_ROOT"] = data_root.string();
    command.environment["WYND_HISTORY_COPY_OF"] = history.string();
    auto launched = Host::launch(std::move(command), launcher->routes ? launcher->routes(app) : ReplyRoutes{});
    if (!launched) return give_up(launched.error());
    const pid_t group = launched->pid();
    auto handle = launched->emergency_handle();
    if (!handle) {
        // Dropping the host kills and reaps the runtime; its folder goes once
        // anything it started has gone too.
        {
            std::lock_guard lock(open_copy_mutex);
            open_copy = OpenCopy{copy_folder, group};
        }
        launched = base::fail("");
        discard_history_copy();
        return base::fail(handle.error());
    }
    PendingHost pending(std::move(*launched));
    {
        std::lock_guard lock(open_copy_mutex);
        open_copy = OpenCopy{copy_folder, group};
    }

    if (auto held = desktop->emergency.lock()) {
        held->get() = std::move(*handle);  // closes the previous descriptor
    }  // a poisoned lock: the new descriptor closes with `handle`
    if (auto record = desktop->boot.lock()) {
        (*record)->startup_error.reset();
        (*record)->starting = true;
        (*record)->window_show_deferred = true;
        (*record)->overlay_focus_deferred = false;
        (*record)->activation_deferred = false;
    }
    launcher->await_boot(app, std::move(pending));
    return base::ok();
}

bool discard_history_copy(std::chrono::milliseconds limit) {
    std::lock_guard lock(open_copy_mutex);
    if (!open_copy) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (group_alive(open_copy->group)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            base::log_failure("Wynd could not remove its history copy at " + open_copy->folder.string() +
                              ": its runtime is still running.");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (auto removed = remove_tree(open_copy->folder); !removed) {
        base::log_failure("Wynd could not remove its history copy at " + open_copy->folder.string() + ": " +
                          removed.error());
    }
    open_copy.reset();
    return true;
}

}  // namespace wynd::newer_store
