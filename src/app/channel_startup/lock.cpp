#include "app/channel_startup/lock.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup_alert/choose.hpp"
#include "base/io.hpp"

namespace wynd::channel_startup {
namespace {

constexpr const char* kStarting = "Another version of Wynd is starting. Close it and try again.";
constexpr const char* kOpening = "Another version of Wynd is opening. Close it and try again.";


// Reads the whole file from its start.
std::optional<std::string> read_all(int fd) {
    std::string text;
    char buffer[256];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        if (text.size() > 64) return text;  // far longer than any process id
    }
}

// An optional single '+' or '-', then decimal digits only, within 32 bits.
std::optional<std::int32_t> parse_pid(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool known_identity(const LockContext& context, const std::string& identifier) {
    for (const auto& identity : context.identities) {
        if (identity.identifier == identifier) return true;
    }
    return false;
}

// Whether the lock holder is this very copy: the running channel's identity
// run from the same bundle folder. Another folder holds another release
// version, which is asked to quit instead.
bool same_copy(const LockContext& context, const RunningCopy& holder) {
    if (context.identities.empty() || !context.own_bundle) return false;
    if (holder.bundle_identifier() != context.identities.front().identifier) return false;
    std::error_code error;
    return std::filesystem::equivalent(*context.own_bundle, holder.bundle_path(), error) && !error;
}

Status write_own_pid(int fd) {
    if (::ftruncate(fd, 0) != 0) return base::fail(base::errno_text(errno));
    const std::string pid = std::to_string(::getpid());
    std::size_t written = 0;
    while (written < pid.size()) {
        const ssize_t n = ::pwrite(fd, pid.data() + written, pid.size() - written, static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(base::errno_text(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return base::ok();
}

// The outcome of the steps between opening the file and writing the pid.
struct Outcome {
    enum class Kind { held, refused_silently, handed_off, failed } kind;
    std::string error;  // for failed
};

Outcome sweep(const LockContext& context) {
    const pid_t self = ::getpid();
    // One look at the running processes serves every identity until another
    // copy has been asked to quit; after that, each identity looks again.
    std::vector<std::string> identifiers;
    for (const auto& identity : context.identities) identifiers.push_back(identity.identifier);
    auto found = context.copies->with_identifiers(identifiers);
    bool fresh = true;
    std::set<std::string, std::less<>> taken;
    for (const auto& identity : context.identities) {
        std::vector<RunningCopy> copies;
        if (fresh && taken.insert(identity.identifier).second) {
            if (auto it = found.find(identity.identifier); it != found.end()) copies = std::move(it->second);
        } else {
            copies = context.copies->with_identifier(identity.identifier);
        }
        for (const auto& copy : copies) {
            if (copy.pid() == self || !context.copies->finished_launching(copy)) continue;
            if (!quit_other(copy, context)) return {Outcome::Kind::refused_silently, {}};
            fresh = false;
            break;  // at most one copy per identity is asked
        }
    }
    return {Outcome::Kind::held, {}};
}

// Tries the lock in kQuitStep turns of the loop for at most kQuitWait:
// true once held, false when it stayed held, else the system's error.
Result<bool> wait_for_lock(int fd, const LockContext& context) {
    base::Clock& clock = context.clock ? *context.clock : base::default_clock();
    const auto started = clock.now();
    for (;;) {
        auto taken = lock(fd);
        if (!taken || *taken) return taken;
        if (clock.now() - started >= kQuitWait) return false;
        if (context.turn_loop) {
            context.turn_loop(kQuitStep);
        } else {
            clock.sleep_for(kQuitStep);
        }
    }
}

Outcome contended(int fd, const LockContext& context) {
    const auto text = read_all(fd);
    const auto pid = text ? parse_pid(*text) : std::nullopt;
    // A pid is acted on only when it can name another process (not init, not
    // a process group) and names a running copy of one of our identities.
    std::optional<RunningCopy> holder;
    if (pid && *pid > 1 && *pid != ::getpid()) holder = context.copies->with_pid(*pid);
    if (holder && !known_identity(context, holder->bundle_identifier())) holder.reset();
    if (!holder) return {Outcome::Kind::failed, kStarting};
    if (same_copy(context, *holder) && context.hand_off) {
        switch (context.hand_off(*holder)) {
        case HandOff::taken:
            return {Outcome::Kind::handed_off, {}};
        case HandOff::closing:
            // It is on its way out and takes no more launches: this one
            // starts in its place once it has let go of the lock.
            if (auto held = wait_for_lock(fd, context); !held || !*held) {
                return {Outcome::Kind::failed, held ? std::string(kStarting) : held.error()};
            }
            return {Outcome::Kind::held, {}};
        case HandOff::refused:
            break;
        }
    }
    if (!quit_other(*holder, context)) return {Outcome::Kind::refused_silently, {}};
    auto again = lock(fd);
    if (!again) return {Outcome::Kind::failed, again.error()};
    if (!*again) return {Outcome::Kind::failed, kOpening};
    return {Outcome::Kind::held, {}};
}

}  // namespace

std::filesystem::path lock_path(const std::filesystem::path& home) { return home / ".wynd" / "desktop.lock"; }

Result<bool> lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        return base::fail(base::errno_text(errno));
    }
}

bool quit_other(const RunningCopy& other, const LockContext& context) {
    const std::string& identifier = other.bundle_identifier();
    if (identifier.empty()) return false;
    const Identity* match = nullptr;
    for (const auto& identity : context.identities) {
        if (identity.identifier == identifier) {
            match = &identity;
            break;
        }
    }
    if (match == nullptr || match->name.empty()) return false;
    const std::string& other_name = match->name;

    const auto choice = startup_alert::choose("Quit " + other_name + " to open " + context.own_name + "?",
                                              "Only one release version of Wynd can run at a time.",
                                              {"Quit & Reopen", "Cancel"}, true);
    if (choice != 0) return false;

    context.copies->terminate(other);
    base::Clock& clock = context.clock ? *context.clock : base::default_clock();
    const auto started = clock.now();
    for (;;) {
        if (context.copies->terminated(other)) return true;
        if (clock.now() - started >= kQuitWait) break;
        if (context.turn_loop) {
            context.turn_loop(kQuitStep);
        } else {
            clock.sleep_for(kQuitStep);
        }
    }
    startup_alert::choose(other_name + " is still running",
                          "Finish or stop its active work, then quit " + other_name + " and open " +
                              context.own_name + " again.",
                          {"OK"}, true);
    return false;
}

int acquire_with(const LockContext& context) {
    auto fail_with = [&](const std::string& error, int fd) {
        if (fd >= 0) ::close(fd);
        startup_alert::choose("Couldn\u2019t open " + context.own_name, error, {"OK"}, true);
        return -1;
    };
    if (!context.home) return fail_with("Home directory is unavailable.", -1);

    const auto folder = context.home->empty() ? std::filesystem::path(".wynd") : *context.home / ".wynd";
    std::error_code error;
    if (!context.home->empty()) std::filesystem::create_directories(*context.home, error);
    if (error) return fail_with(error.message(), -1);
    // The folder also holds the runtime's data: private to this user when we
    // create it; an existing folder keeps its mode.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail_with(base::errno_text(errno), -1);

    const auto path = folder / "desktop.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail_with(base::errno_text(errno), -1);

    auto taken = lock(fd);
    if (!taken) return fail_with(taken.error(), fd);
    const Outcome outcome = *taken ? sweep(context) : contended(fd, context);
    switch (outcome.kind) {
    case Outcome::Kind::refused_silently:
    case Outcome::Kind::handed_off:
        ::close(fd);
        return -1;
    case Outcome::Kind::failed:
        return fail_with(outcome.error, fd);
    case Outcome::Kind::held:
        break;
    }
    if (context.on_locked) context.on_locked();
    if (auto written = write_own_pid(fd); !written) {
        if (context.on_lock_given_up) context.on_lock_given_up();
        return fail_with(written.error(), fd);
    }
    return fd;
}

}  // namespace wynd::channel_startup
