#pragma once
// The processes facility: what the desktop tells about running processes and
// applications. The window observer asks when a window's owner started
// (so a reused process id is told apart) and which application bundle it
// belongs to; the running-applications feed lists the applications and
// hears when one launches or quits.
//
// The desktop the application runs on provides it
// (shell::Facilities::processes); modules reach it through the application
// handle. A desktop without the facility knows no process (every start is
// unreadable), no application, and never reports a launch.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wynd::platform {

// When a process started: seconds and microseconds since 1970-01-01 UTC.
struct ProcessStart {
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
    friend bool operator==(const ProcessStart&, const ProcessStart&) = default;
};

// One running application as the desktop lists it. Each optional member is
// absent when the desktop cannot tell it.
struct RunningApplication {
    bool terminated = false;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> bundle_path;  // the application bundle's folder
    // The executable that the bundle names as its own.
    std::optional<std::string> bundle_executable;
    // The executable the process runs.
    std::optional<std::string> executable;
    // Milliseconds since 1970-01-01 UTC, fractions kept.
    std::optional<double> launched_at_ms;
};

class Processes {
public:
    virtual ~Processes() = default;

    // The start of process `pid`; nullopt when it cannot be read. Any thread.
    virtual std::optional<ProcessStart> start_time(std::uint32_t pid) const {
        (void)pid;
        return std::nullopt;
    }
    // The bundle identifier of the application that runs as `pid`; nullopt
    // when it is none or has none. Any thread; it may read the disk.
    virtual std::optional<std::string> bundle_identifier(std::uint32_t pid) const {
        (void)pid;
        return std::nullopt;
    }
    // The ids of the running processes of the applications whose bundle
    // identifier is `identifier`. Any thread; it may read the disk.
    virtual std::vector<std::uint32_t> processes_of_bundle(const std::string& identifier) const {
        (void)identifier;
        return {};
    }
    // The running applications, in the desktop's order. Any thread.
    virtual std::vector<RunningApplication> running_applications() const { return {}; }
    // Calls `changed` on the main thread after an application launched or
    // quit, for the rest of the process. Main thread.
    virtual void observe_launches(std::function<void()> changed) { (void)changed; }
};

}  // namespace wynd::platform
