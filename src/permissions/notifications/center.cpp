#include "permissions/notifications/center.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/exec/executor.hpp"
#include "base/executable.hpp"
#include "base/io.hpp"
#include "permissions/notifications/notifications.hpp"
#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/permission_telemetry/main_bundle.hpp"
#include "permissions/permission_telemetry/settings_pane.hpp"
#include "platform/notification_center.hpp"
#include "shell/app.hpp"

namespace wynd::notifications {
namespace {

using Json = nlohmann::ordered_json;
namespace facility = wynd::platform;

std::mutex executable_mutex;
std::optional<std::filesystem::path> executable_override;

std::atomic<std::uint64_t> picture_count{0};

// The picture written for each filed request, removed when its notification
// is dismissed, closed or replaced.
std::mutex pictures_mutex;
std::map<std::string, std::filesystem::path> pictures;

void forget_picture(const std::string& identifier) {
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(pictures_mutex);
        if (auto found = pictures.find(identifier); found != pictures.end()) {
            file = found->second;
            pictures.erase(found);
        }
    }
    if (file) ::unlink(file->c_str());
}


// The folder `where`, created private when missing, if it is a folder we own
// that nobody else may enter.
Status private_folder(const std::filesystem::path& where) {
    if (::mkdir(where.c_str(), 0700) != 0 && errno != EEXIST) return base::fail(base::errno_text(errno));
    struct stat info {};
    if (::lstat(where.c_str(), &info) != 0) return base::fail(base::errno_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return base::fail("the folder " + where.string() + " is not a private folder of this user");
    return base::ok();
}

std::optional<std::filesystem::path> private_runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    struct stat info {};
    if (::lstat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::nullopt;
    return std::filesystem::path(runtime);
}

// Writes the picture as "{pid}-{n}.png" in the folder, never following or
// reusing a name that is already there.
Result<std::filesystem::path> write_picture(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes) {
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return base::fail(base::errno_text(errno));
    for (;;) {
        auto n = picture_count.fetch_add(1, std::memory_order_relaxed);
        std::string name = std::to_string(::getpid()) + "-" + std::to_string(n) + ".png";
        int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0) {
            if (errno == EEXIST) continue;
            int error = errno;
            ::close(directory);
            return base::fail(base::errno_text(error));
        }
        if (const int error = base::write_fully(file, bytes.data(), bytes.size())) {
            ::close(file);
            ::unlinkat(directory, name.c_str(), 0);
            ::close(directory);
            return base::fail(base::errno_text(error));
        }
        ::close(file);
        ::close(directory);
        return folder / name;
    }
}

// The process id that `digits` spells, or none when it is not a plain
// decimal number of a possible process.
std::optional<pid_t> pid_of(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Whether the process `pid` has ended (never this one).
bool ended(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the pictures "{pid}-{n}.png" of processes that no longer run.
void remove_stale_pictures(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        auto dash = name.find('-');
        if (dash == std::string::npos || !name.ends_with(".png")) continue;
        auto pid = pid_of(std::string_view(name).substr(0, dash));
        if (pid && ended(*pid)) std::filesystem::remove(entry.path(), error);
    }
}

// Removes the icon folders "wynd-status-{pid}" that the status items of a
// process leave in the runtime folder when it is killed: only real folders
// of this user (no links) whose process no longer runs.
void remove_stale_status_folders(const std::filesystem::path& runtime) {
    constexpr std::string_view prefix = "wynd-status-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        auto pid = pid_of(std::string_view(name).substr(prefix.size()));
        if (!pid || !ended(*pid)) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Where the folder of pictures lives: the user's runtime folder when it is
// ours and private, else the application's cache folder.
Result<std::filesystem::path> picture_root(const shell::AppHandle& app) {
    if (auto runtime = private_runtime_folder()) return *runtime;
    return app.folder(shell::Folder::cache);
}

Taken taken_of(const std::map<std::string, std::string>& info) {
    Taken taken;
    if (auto found = info.find("id"); found != info.end()) taken.id = found->second;
    if (auto found = info.find("job"); found != info.end()) taken.job = found->second;
    if (auto found = info.find("url"); found != info.end()) taken.url = found->second;
    taken.action = Action::read;
    return taken;
}

using facility::NotificationAuthorization;
using facility::NotificationAuthorizationError;

State state_of(NotificationAuthorization status) {
    switch (status) {
        case NotificationAuthorization::not_determined: return State{true, Permission::undetermined, {}};
        case NotificationAuthorization::denied: return State{true, Permission::denied, {}};
        default: return State{true, Permission::granted, {}};
    }
}

// Goes on with the centre's answer on the task pool.
template <class T, class F>
void when_answered(base::Future<T> answer, F then) {
    base::Executor::global().when_ready(std::move(answer), std::move(then));
}

void request(const shell::AppHandle& app, StateDone done) {
    if (!platform::bundled()) return done(State::unsupported());
    using Answer = base::Future<std::optional<NotificationAuthorizationError>>::Outcome;
    when_answered(app.facilities().notification_center.request_authorization(), [app, done](Answer answer) {
        if (!answer) return done(base::fail(std::string(NO_ANSWER)));
        if (!*answer) return platform::state(app, done);
        const auto& error = **answer;
        if (error.domain == "UNErrorDomain" && error.code == 1) {
            return platform::state(app, [done, message = error.message](Result<State> now) {
                if (now && now->permission == Permission::denied) return done(std::move(now));
                done(base::fail(message));
            });
        }
        done(base::fail(error.message));
    });
}

void open_settings(const shell::AppHandle& app, StateDone done) {
    if (!platform::bundled()) return done(base::fail(std::string(NOT_INSTALLED)));
    auto link = platform::settings_link(permission_telemetry::main_bundle().identifier,
                                        app.facilities().os_version.current());
    permission_telemetry::open_settings_pane(app, link, [app, done](bool opened) {
        if (!opened) return done(base::fail(std::string(permission_telemetry::SETTINGS_FAILURE)));
        platform::state(app, done);
    });
}

// Reports the operation's fact and hands its result on. A failure is
// reported with the permission read afresh; when that read fails too, no
// fact is sent.
void report_then(const shell::AppHandle& app, std::string_view operation, Result<State> result, StateDone done) {
    permission_telemetry::Fact fact;
    fact.event = "checked";
    fact.permission = "notifications";
    fact.action = permission_telemetry::action(operation);
    if (result) {
        fact.status = std::string(word(result->permission));
        (void)permission_telemetry::report(app, std::move(fact));
        return done(std::move(result));
    }
    platform::state(app, [app, fact = std::move(fact), result = std::move(result), done](Result<State> now) mutable {
        if (now) {
            fact.status = std::string(word(now->permission));
            fact.error_kind = "failed";
            (void)permission_telemetry::report(app, std::move(fact));
        }
        done(std::move(result));
    });
}

}  // namespace

std::string_view word(Permission permission) {
    switch (permission) {
        case Permission::granted: return "granted";
        case Permission::denied: return "denied";
        case Permission::undetermined: return "undetermined";
        case Permission::unsupported: return "unsupported";
    }
    return "unsupported";
}

State State::unsupported() { return State{false, Permission::unsupported, std::string(NOT_INSTALLED)}; }

Json State::to_json() const {
    Json out = Json::object();
    out["supported"] = supported;
    out["permission"] = word(permission);
    out["reason"] = reason ? Json(*reason) : Json(nullptr);
    return out;
}

Result<State> state(const shell::AppHandle& app) { return platform::state(app); }

void operate(const shell::AppHandle& app, std::string_view operation, StateDone done) {
    using Start = void (*)(const shell::AppHandle&, StateDone);
    Start start = operation == "read"           ? static_cast<Start>(platform::state)
                  : operation == "request"      ? request
                  : operation == "openSettings" ? open_settings
                                                : nullptr;
    if (start == nullptr) return done(base::fail("Unknown notification permission operation."));
    start(app, [app, operation = std::string(operation), done = std::move(done)](Result<State> result) {
        report_then(app, operation, std::move(result), done);
    });
}

Result<State> operate(const shell::AppHandle& app, std::string_view operation) {
    auto answer = base::wait_for_callback<Result<State>>(
        [&](std::function<void(Result<State>)> done) { operate(app, operation, std::move(done)); });
    if (!answer) return base::fail(std::string(NO_ANSWER));
    return std::move(*answer);
}

namespace platform {

bool bundled(const std::filesystem::path& executable) {
    if (executable.empty()) return false;
    auto folder = executable.parent_path();
    return folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents";
}

bool bundled() {
    {
        std::lock_guard lock(executable_mutex);
        if (executable_override) return bundled(*executable_override);
    }
    const auto& path = base::executable_path();
    return path && bundled(*path);
}

void set_executable_path(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(executable_mutex);
    executable_override = std::move(path);
}

Status install(const shell::AppHandle& app) {
    // Start-up's sweep of what killed processes left in the runtime folder.
    // Status items exist also where notifications do not, so their folders
    // are swept first.
    if (auto runtime = private_runtime_folder()) remove_stale_status_folders(*runtime);
    if (!bundled()) return base::fail(std::string(NOT_INSTALLED));
    auto& center = app.facilities().notification_center;
    // The centre belongs to the application's desktop, so its responder
    // holds the application weakly: a strong hold would keep it alive.
    center.set_responder([weak = std::weak_ptr<shell::AppCore>(app.core())](facility::NotificationResponse response) {
        auto core = weak.lock();
        if (!core) return;
        const shell::AppHandle app(std::move(core));
        std::string consumer;
        if (auto found = response.user_info.find("consumer"); found != response.user_info.end()) consumer = found->second;
        auto taken = taken_of(response.user_info);
        // A loop that has ended drops the response.
        (void)app.run_on_main_thread(
            [app, action = std::move(response.action), consumer = std::move(consumer), taken = std::move(taken)]() mutable {
                responded(app, action, consumer, std::move(taken));
            });
    });
    center.set_closed([](std::string identifier) { forget_picture(identifier); });
    // Only a folder that is already there and private is cleaned; set-up
    // creates nothing.
    if (auto root = picture_root(app)) {
        auto folder = *root / "wynd-notifications";
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0)
            remove_stale_pictures(folder);
    }
    return base::ok();
}

void state(const shell::AppHandle& app, StateDone done) {
    if (!bundled()) return done(State::unsupported());
    using Answer = base::Future<NotificationAuthorization>::Outcome;
    when_answered(app.facilities().notification_center.authorization(), [done = std::move(done)](Answer status) {
        if (!status) return done(base::fail(std::string(NO_ANSWER)));
        done(state_of(*status));
    });
}

Result<State> state(const shell::AppHandle& app) {
    if (!bundled()) return State::unsupported();
    auto status = app.facilities().notification_center.authorization().wait();
    if (!status) return base::fail(std::string(NO_ANSWER));
    return state_of(*status);
}

std::string settings_link(const std::optional<std::string>& bundle_identifier, facility::OsVersion version) {
    if (!bundle_identifier || version.major < 13)
        return "x-apple.systempreferences:com.apple.preference.notifications";
    return "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=" + *bundle_identifier;
}

std::optional<std::string> category_of(const std::vector<Action>& actions) {
    bool open = false, read = false;
    for (auto action : actions) (action == Action::open ? open : read) = true;
    if (open && read) return "wynd.job.open-read";
    if (open) return "wynd.job.open";
    if (read) return "wynd.job.read";
    return std::nullopt;
}

Result<std::filesystem::path> picture_folder(const shell::AppHandle& app) {
    auto root = picture_root(app);
    if (!root) return base::fail(root.error());
    std::error_code error;
    std::filesystem::create_directories(*root, error);
    if (error) return base::fail(error.message());
    auto folder = *root / "wynd-notifications";
    if (auto kept = private_folder(folder); !kept) return base::fail(kept.error());
    return folder;
}

Result<base::Future<std::optional<std::string>>> add(const shell::AppHandle& app, const std::string& consumer,
                                                     const Notification& notification,
                                                     std::optional<std::span<const std::uint8_t>> picture) {
    facility::NotificationRequest request;
    request.identifier = consumer + ":" + notification.id;
    request.title = notification.title;
    request.subtitle = notification.subtitle;
    request.body = notification.body;
    request.thread = notification.job;
    auto sound = sound_of(notification.sound);
    if (!sound) return base::fail(sound.error());
    switch (sound->kind) {
        case Sound::Kind::system_default: request.sound = facility::NotificationRequest::Sound::system_default; break;
        case Sound::Kind::none: request.sound = facility::NotificationRequest::Sound::none; break;
        case Sound::Kind::named:
            request.sound = facility::NotificationRequest::Sound::named;
            request.sound_file = sound->name + ".aiff";
            break;
    }
    request.category = category_of(notification.actions);
    auto& center = app.facilities().notification_center;
    if (picture) {
        auto folder = picture_folder(app);
        if (!folder) return base::fail("The notification's picture was not kept: " + folder.error());
        auto file = write_picture(*folder, *picture);
        if (!file) return base::fail("The notification's picture was not kept: " + file.error());
        if (auto taken = center.attachment(*file); !taken) {
            ::unlink(file->c_str());
            return base::fail("The notification's picture was not taken: " + taken.error());
        }
        request.picture = *file;
    }
    request.user_info["consumer"] = consumer;
    request.user_info["id"] = notification.id;
    request.user_info["job"] = notification.job;
    if (notification.url) request.user_info["url"] = *notification.url;
    // The request replaces an earlier one with the same identifier, and its
    // picture with it.
    forget_picture(request.identifier);
    if (request.picture) {
        std::lock_guard lock(pictures_mutex);
        pictures[request.identifier] = *request.picture;
    }
    return center.add(std::move(request));
}

void dismiss(const shell::AppHandle& app, const std::vector<std::string>& identifiers) {
    if (identifiers.empty() || !bundled()) return;
    auto& center = app.facilities().notification_center;
    center.remove_pending(identifiers);
    center.remove_delivered(identifiers);
    for (const auto& identifier : identifiers) forget_picture(identifier);
}

}  // namespace platform

void Handle::post(const shell::AppHandle& app, const Notification& notification,
                  std::optional<std::span<const std::uint8_t>> picture, std::function<void(Status)> done) const {
    if (auto fine = check(notification, picture); !fine) return done(std::move(fine));
    if (!platform::bundled()) return done(base::fail(std::string(NOT_INSTALLED)));
    auto filed = platform::add(app, name_, notification, picture);
    if (!filed) return done(base::fail(filed.error()));
    using Answer = base::Future<std::optional<std::string>>::Outcome;
    when_answered(std::move(*filed), [done = std::move(done)](Answer answer) {
        if (!answer) return done(base::fail(std::string(NO_ANSWER)));
        if (*answer) return done(base::fail(**answer));
        done(base::ok());
    });
}

Status Handle::post(const shell::AppHandle& app, const Notification& notification,
                    std::optional<std::span<const std::uint8_t>> picture) const {
    auto answer = base::wait_for_callback<Status>(
        [&](std::function<void(Status)> done) { post(app, notification, picture, std::move(done)); });
    if (!answer) return base::fail(std::string(NO_ANSWER));
    return std::move(*answer);
}

void Handle::dismiss(const shell::AppHandle& app, const std::vector<std::string>& ids) const {
    std::vector<std::string> identifiers;
    identifiers.reserve(ids.size());
    for (const auto& id : ids) identifiers.push_back(name_ + ":" + id);
    platform::dismiss(app, identifiers);
}

}  // namespace wynd::notifications
