#pragma once
// Running copies of the application, found the way the single-instance lock
// needs them: by bundle identifier and by process id.
//
// On Linux a running application is a process whose executable lies in a
// bundle (`<name>.app/Contents/MacOS/<exe>`) whose `Contents/Info.plist`
// carries the bundle identifier. Only processes of this user session count:
// the same user and the same HOME, since copies under another HOME keep their
// own lock and data. A copy is held through a pidfd opened when it was
// identified (and the process checked again after opening), so a signal can
// never reach a process that reused the id.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace wynd::channel_startup {

class RunningCopy {
public:
    RunningCopy(pid_t pid, int pidfd, std::string bundle_identifier, std::string bundle_path);
    RunningCopy(RunningCopy&& other) noexcept;
    RunningCopy& operator=(RunningCopy&& other) noexcept;
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;
    ~RunningCopy();

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; }
    int release_pidfd() { return std::exchange(pidfd_, -1); }
    const std::string& bundle_identifier() const { return bundle_identifier_; }
    const std::string& bundle_path() const { return bundle_path_; }

private:
    pid_t pid_;
    int pidfd_;
    std::string bundle_identifier_;
    std::string bundle_path_;
};

// The desktop's view of running applications.
class RunningCopies {
public:
    virtual ~RunningCopies() = default;
    // Copies with this bundle identifier, in ascending process id.
    virtual std::vector<RunningCopy> with_identifier(std::string_view identifier) = 0;
    // Copies of each of these identifiers, by identifier, from one look at the
    // running processes (an identifier without copies may be absent).
    virtual std::map<std::string, std::vector<RunningCopy>, std::less<>> with_identifiers(
        const std::vector<std::string>& identifiers);
    // The copy with this process id, when it is a running application.
    virtual std::optional<RunningCopy> with_pid(pid_t pid) = 0;
    // Whether the copy has finished launching (it runs its bundle's executable
    // and has not ended).
    virtual bool finished_launching(const RunningCopy& copy) = 0;
    // The ordinary quit request, which the copy may delay or refuse.
    virtual void terminate(const RunningCopy& copy) = 0;
    // Whether the copy has ended.
    virtual bool terminated(const RunningCopy& copy) = 0;
};

// The Linux implementation over /proc.
std::unique_ptr<RunningCopies> proc_running_copies();

// What a bundle's Info.plist says of it: its identifier and the name of its
// executable (in Contents/MacOS); each absent when missing or not a text.
struct BundleInfo {
    std::optional<std::string> identifier;  // CFBundleIdentifier
    std::optional<std::string> executable;  // CFBundleExecutable
};
BundleInfo bundle_info_of(const std::string& bundle_path);
// The bundle identifier alone.
std::optional<std::string> bundle_identifier_of(const std::string& bundle_path);

// The `.app` bundle holding an executable path
// (`<bundle>.app/Contents/MacOS/<exe>`); none otherwise.
std::optional<std::string> bundle_of_executable(const std::string& executable);

}  // namespace wynd::channel_startup
