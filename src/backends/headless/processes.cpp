// The headless desktop's processes and their control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/processes.hpp"

#include <algorithm>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

std::optional<platform::ProcessStart> HeadlessProcesses::start_time(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    for (const auto& process : processes_)
        if (process.pid == pid) return process.start;
    return std::nullopt;
}

std::optional<std::string> HeadlessProcesses::bundle_identifier(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    ++bundle_queries_;
    for (const auto& process : processes_)
        if (process.pid == pid && !process.application.terminated) return process.application.bundle_identifier;
    return std::nullopt;
}

std::vector<std::uint32_t> HeadlessProcesses::processes_of_bundle(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> out;
    for (const auto& process : processes_)
        if (process.listed && !process.application.terminated && process.application.bundle_identifier == identifier)
            out.push_back(process.pid);
    return out;
}

std::vector<platform::RunningApplication> HeadlessProcesses::running_applications() const {
    std::lock_guard lock(mutex_);
    std::vector<platform::RunningApplication> out;
    for (const auto& process : processes_)
        if (process.listed) out.push_back(process.application);
    return out;
}

void HeadlessProcesses::observe_launches(std::function<void()> changed) {
    if (!changed) return;
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(changed));
}

void HeadlessProcesses::set(HeadlessProcess process, bool notify_observers) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::ranges::find(processes_, process.pid, &HeadlessProcess::pid);
        if (it == processes_.end()) processes_.push_back(std::move(process));
        else *it = std::move(process);
    }
    if (notify_observers) notify();
}

void HeadlessProcesses::quit(std::uint32_t pid, bool keep_listed, bool notify_observers) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::ranges::find(processes_, pid, &HeadlessProcess::pid);
        if (it != processes_.end()) {
            if (keep_listed) it->application.terminated = true;
            else processes_.erase(it);
        }
    }
    if (notify_observers) notify();
}

void HeadlessProcesses::notify() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    loop_.post([observers = std::move(observers)] {
        for (const auto& observer : observers) observer();
    });
}

std::size_t HeadlessProcesses::bundle_queries() const {
    std::lock_guard lock(mutex_);
    return bundle_queries_;
}

std::size_t HeadlessProcesses::observers() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

namespace control {
namespace {

std::optional<std::string> process_text(const Json& request, const char* name) { return text(request, name); }

// {"op":"process","pid":n[,"start":[seconds,microseconds]][,"bundleId"][,"bundlePath"]
//  [,"bundleExecutable"][,"executable"][,"launchedAt":ms][,"listed":bool][,"launch":bool]}
std::string process_op(HeadlessDesktop& desktop, const Json& request) {
    auto pid = request.find("pid");
    if (pid == request.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > UINT32_MAX)
        return err("process needs \"pid\" as a whole number.");
    HeadlessProcess process;
    process.pid = pid->get<std::uint32_t>();
    if (auto start = request.find("start"); start != request.end() && !start->is_null()) {
        if (!start->is_array() || start->size() != 2 || !(*start)[0].is_number_integer() ||
            !(*start)[1].is_number_integer())
            return err("process needs \"start\" as [seconds, microseconds].");
        process.start = platform::ProcessStart{(*start)[0].get<std::int64_t>(), (*start)[1].get<std::int64_t>()};
    }
    auto& application = process.application;
    application.bundle_identifier = process_text(request, "bundleId");
    application.bundle_path = process_text(request, "bundlePath");
    application.bundle_executable = process_text(request, "bundleExecutable");
    application.executable = process_text(request, "executable");
    if (auto launched = request.find("launchedAt"); launched != request.end() && launched->is_number())
        application.launched_at_ms = launched->get<double>();
    process.listed = request.value("listed", true);
    desktop.processes().set(std::move(process), request.value("launch", false));
    return ok(true);
}

// {"op":"process_quit","pid":n[,"keepListed":bool]}  the process quits
std::string process_quit_op(HeadlessDesktop& desktop, const Json& request) {
    auto pid = request.find("pid");
    if (pid == request.end() || !pid->is_number_unsigned()) return err("process_quit needs \"pid\".");
    desktop.processes().quit(pid->get<std::uint32_t>(), request.value("keepListed", false));
    return ok(true);
}

constexpr Operation kProcessOperations[] = {
    {"process", process_op},
    {"process_quit", process_quit_op},
};

}  // namespace

std::span<const Operation> process_operations() { return kProcessOperations; }

}  // namespace control
}  // namespace wynd::headless
