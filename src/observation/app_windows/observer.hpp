#pragma once
// The window observer: a thread that lists the on-screen windows every 20
// to 100 ms, identifies other applications' windows on its source and sends
// the runtime a `geometry` line whenever what it sees changed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "observation/app_windows/observed.hpp"
#include "observation/app_windows/source.hpp"
#include "observation/window_list/row.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::app_windows {

inline constexpr auto MOVING_PACE = std::chrono::milliseconds(20);
inline constexpr auto STILL_PACE = std::chrono::milliseconds(100);
inline constexpr std::size_t MAX_LINE = 512000;

// `available`, or `unavailable` with its reason.
struct Capability {
    std::optional<std::string> unavailable;
    friend bool operator==(const Capability&, const Capability&) = default;
};

// Who follows the observer: the main window hears each on-screen window
// list the observer reads, and once when the observer stops after reading
// one. The window sits above the observer, so the entry installs these
// (main/hooks.cpp); until then nobody follows.
struct Followers {
    std::function<void(const shell::AppHandle&, std::span<const window_list::Row>)> follow;
    std::function<void(const shell::AppHandle&)> unfollow;
};
void set_followers(Followers followers);

// Starts the observer unless one runs. Any thread.
void start(const shell::AppHandle& app);
// Stops the running observer, if any, and returns once its thread ended.
// Any thread; it never waits for the main thread's loop.
void stop();
// The running observer's source, or nullptr.
std::shared_ptr<Source> current_source();

// "t+{seconds}.{milliseconds, three digits}"; t+0.000 before 1970.
std::string observed_at(std::chrono::system_clock::time_point time);

// The line: {"geometry":{…},"type":"geometry"}, keys ascending at every
// level. Throws what the JSON writer throws on text it cannot write.
std::string geometry_line(const Source& source, std::uint64_t revision, std::chrono::system_clock::time_point time,
                          const Capability& capability, const std::vector<ObservedWindow>& windows);

}  // namespace wynd::app_windows
