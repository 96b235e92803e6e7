#pragma once
// The headless desktop's processes: the processes a test (or the control
// socket, {"op":"process"}) declares, each with its start (or none: it
// cannot be read), its application bundle and executables. Launches and
// quits are posted to the main thread as the system posts them. It counts
// the bundle-identifier queries so a test can see the observer's cache.
// Every member may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.hpp"

namespace wynd::shell {
class Loop;
}

namespace wynd::headless {

struct HeadlessProcess {
    std::uint32_t pid = 0;
    std::optional<platform::ProcessStart> start;  // nullopt: unreadable
    // What the desktop lists it as; an application unless `listed` is false.
    platform::RunningApplication application;
    bool listed = true;
};

class HeadlessProcesses final : public platform::Processes {
public:
    explicit HeadlessProcesses(shell::Loop& loop) : loop_(loop) {}

    std::optional<platform::ProcessStart> start_time(std::uint32_t pid) const override;
    std::optional<std::string> bundle_identifier(std::uint32_t pid) const override;
    std::vector<std::uint32_t> processes_of_bundle(const std::string& identifier) const override;
    std::vector<platform::RunningApplication> running_applications() const override;
    void observe_launches(std::function<void()> changed) override;

    // Adds or replaces the process of `process.pid` (kept in the order first
    // added). With `notify`, the observers hear of it as of a launch.
    void set(HeadlessProcess process, bool notify = false);
    // Marks it terminated (still listed, as macOS lists a quitting
    // application for a moment) or removes it; with `notify` as a quit.
    void quit(std::uint32_t pid, bool keep_listed, bool notify = true);
    // Posts one launch-or-quit notification to the main thread.
    void notify();
    std::size_t bundle_queries() const;
    std::size_t observers() const;

private:
    shell::Loop& loop_;
    mutable std::mutex mutex_;
    std::vector<HeadlessProcess> processes_;
    std::vector<std::function<void()>> observers_;
    mutable std::size_t bundle_queries_ = 0;
};

}  // namespace wynd::headless
