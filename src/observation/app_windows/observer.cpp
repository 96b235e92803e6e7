#include "observation/app_windows/observer.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "observation/app_windows/titled_apps.hpp"
#include "observation/window_list/window_list.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::app_windows {
namespace {

base::Hook<Followers>& followers() {
    static base::Hook<Followers> hook{Followers{
        .follow = [](const shell::AppHandle&, std::span<const window_list::Row>) {},
        .unfollow = [](const shell::AppHandle&) {},
    }};
    return hook;
}

}  // namespace

void set_followers(Followers value) { followers().install(std::move(value)); }

namespace {

// The stop flag and the wait that `stop` wakes.
struct Stopping {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::atomic<bool> stop{false};
};

struct Sampler {
    std::shared_ptr<Source> source;
    std::shared_ptr<Stopping> stopping;
    std::thread thread;
};

std::mutex SAMPLER;
// Made on first use and never destroyed: an observer that no one stopped
// keeps running while the process exits, and its thread must not be
// destroyed while it runs.
std::optional<Sampler>& running_sampler() {
    static auto* slot = new std::optional<Sampler>();
    return *slot;
}

nlohmann::json bounds_json(const Bounds& b) {
    return {{"height", b.height}, {"width", b.width}, {"x", b.x}, {"y", b.y}};
}

nlohmann::json window_json(const ObservedWindow& window) {
    nlohmann::json app = nlohmann::json::object();
    app["name"] = window.app.name;
    if (window.app.bundle_id) app["bundleId"] = *window.app.bundle_id;
    if (window.app.pid) app["pid"] = *window.app.pid;
    nlohmann::json displays = nlohmann::json::array();
    for (const auto& fragment : window.displays)
        displays.push_back({{"bounds", bounds_json(fragment.bounds)}, {"id", fragment.id}});
    nlohmann::json out = {{"app", std::move(app)},
                          {"bounds", bounds_json(window.bounds)},
                          {"displays", std::move(displays)},
                          {"id", window.id},
                          {"order", window.order}};
    if (window.title) out["title"] = *window.title;
    return out;
}

bool same_geometry(const ObservedWindow& a, const ObservedWindow& b) {
    return a.id == b.id && a.bounds == b.bounds && a.order == b.order && a.displays == b.displays;
}

// What this run of the observer last sent.
struct LastSent {
    std::optional<std::vector<ObservedWindow>> windows;
    std::optional<Capability> capability;
    std::uint64_t revision = 0;
};

// One cycle: lists, observes, filters and sends when something changed.
// Answers whether the geometry changed since the last line sent.
bool cycle(const shell::AppHandle& app, Source& source, LastSent& last, std::uint32_t own_pid) {
    std::vector<ObservedWindow> windows;
    Capability capability;
    if (auto rows = window_list::list(app); !rows) {
        capability.unavailable = rows.error();
    } else {
        followers().get().follow(app, *rows);
        auto accepted = source.accept(observe::windows(app, *rows, own_pid));
        if (accepted) windows = std::move(*accepted);
        else capability.unavailable = accepted.error();
    }
    filter_titles(windows);

    bool geometry_changed = !last.windows || last.windows->size() != windows.size();
    bool differs = geometry_changed;
    for (std::size_t i = 0; !geometry_changed && i < windows.size(); ++i) {
        if (!same_geometry(windows[i], (*last.windows)[i])) geometry_changed = true;
        if (!(windows[i] == (*last.windows)[i])) differs = true;
    }
    if (!differs && last.capability == capability) return geometry_changed;
    const auto revision = last.revision == std::numeric_limits<std::uint64_t>::max() ? last.revision : last.revision + 1;
    std::optional<std::string> line;
    try {
        line = geometry_line(source, revision, base::wall_now(), capability, windows);
    } catch (const std::exception&) {
        // A text the writer refuses: the line is dropped.
    }
    // A dropped or refused line changes nothing: the next cycle offers it again.
    if (line && line->size() <= MAX_LINE && publish_snapshot(app, std::move(*line))) {
        last.windows = std::move(windows);
        last.capability = std::move(capability);
        last.revision = revision;
    }
    return geometry_changed;
}

// The thread holds the application weakly, and not while it waits, so an
// application whose loop ended without stopping the observer is released.
void observe_loop(std::weak_ptr<shell::AppCore> weak, std::shared_ptr<Stopping> stopping,
                  std::shared_ptr<Source> source) {
    // Named, so the thread can be told apart in /proc and in debuggers.
    pthread_setname_np(pthread_self(), "wynd-windows");
    LastSent last;
    auto& clock = base::default_clock();
    const auto own_pid = std::uint32_t(::getpid());
    bool followed = false;
    while (!stopping->stop.load()) {
        bool geometry_changed = false;
        if (auto core = weak.lock()) {
            geometry_changed = cycle(shell::AppHandle(std::move(core)), *source, last, own_pid);
            followed = true;
        } else {
            return;
        }
        const auto deadline = clock.now() + (geometry_changed ? MOVING_PACE : STILL_PACE);
        std::unique_lock lock(stopping->mutex);
        clock.wait_until(stopping->wake, lock, deadline, [&] { return stopping->stop.load(); });
    }
    if (!followed) return;
    if (auto core = weak.lock()) followers().get().unfollow(shell::AppHandle(std::move(core)));
}

}  // namespace

std::string observed_at(std::chrono::system_clock::time_point time) {
    const auto millis = base::unix_millis(time);
    std::string fraction = std::to_string(millis % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return "t+" + std::to_string(millis / 1000) + "." + fraction;
}

std::string geometry_line(const Source& source, std::uint64_t revision, std::chrono::system_clock::time_point time,
                          const Capability& capability, const std::vector<ObservedWindow>& windows) {
    nlohmann::json state = {{"state", capability.unavailable ? "unavailable" : "available"}};
    if (capability.unavailable) state["reason"] = *capability.unavailable;
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& window : windows) listed.push_back(window_json(window));
    nlohmann::json line = {{"type", "geometry"},
                           {"geometry",
                            {{"sourceId", source.id},
                             {"sourceEpoch", source.epoch},
                             {"revision", revision},
                             {"observedAt", observed_at(time)},
                             {"capability", std::move(state)},
                             {"windows", std::move(listed)}}}};
    std::string out;
    out.reserve(128);
    out = line.dump();
    return out;
}

void start(const shell::AppHandle& app) {
    std::lock_guard lock(SAMPLER);
    if (running_sampler()) return;
    auto stopping = std::make_shared<Stopping>();
    auto source = Source::make();
    std::thread thread(observe_loop, std::weak_ptr<shell::AppCore>(app.core()), stopping, source);
    running_sampler() = Sampler{std::move(source), std::move(stopping), std::move(thread)};
}

void stop() {
    std::lock_guard lock(SAMPLER);
    if (!running_sampler()) return;
    Sampler running = std::move(*running_sampler());
    running_sampler().reset();
    if (auto held = running.source->lifetimes.lock()) {
        (*held)->active = false;
        (*held)->entries.clear();
    }
    {
        std::lock_guard wake(running.stopping->mutex);
        running.stopping->stop.store(true);
    }
    running.stopping->wake.notify_all();
    if (running.thread.joinable()) running.thread.join();
}

std::shared_ptr<Source> current_source() {
    std::lock_guard lock(SAMPLER);
    return running_sampler() ? running_sampler()->source : nullptr;
}

}  // namespace wynd::app_windows
