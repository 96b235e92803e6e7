#pragma once
// What pages may learn and take of the desktop: other applications' windows
// (every observed one, or the catalogued ones with their identifiers), PNG
// pictures of one of those windows, of the primary display and of Wynd's own
// main window, and Wynd's identity. The commands are `capture_wynd`,
// `capture_window`, `capture_apps`, `capture_windows`, `capture_display` and
// `app_read` (`app_quit` is start-up's, with the same caller check as
// `app_read`).
//
// Every capture command checks its caller first and then does its blocking
// work (the Screen Recording request, the window listing, the tool run) as
// one task on the blocking pool; a task that throws or is dropped answers
// kind "capture", "The capture stopped unexpectedly.".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "observation/app_identities/identities.hpp"
#include "observation/app_windows/observed.hpp"
#include "observation/app_windows/source.hpp"
#include "observation/capture_error/failure.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::capture {

using Json = nlohmann::ordered_json;
using capture_error::Failure;
template <class T>
using Outcome = std::expected<T, Failure>;

inline constexpr std::size_t MAX_LISTED = 16;

inline constexpr std::string_view OBSERVATION_UNAVAILABLE = "App-window observation is unavailable.";
inline constexpr std::string_view NOT_PICTURED = "That window is not one the host pictures.";
inline constexpr std::string_view WINDOW_CHANGED = "The window changed before it could be pictured.";
inline constexpr std::string_view WYND_CHANGED = "Wynd's window changed before it could be pictured";
inline constexpr std::string_view TASK_STOPPED = "The capture stopped unexpectedly.";

// The tool runs of the picture commands: byte limits and deadlines.
inline constexpr std::uint64_t WYND_LIMIT = 8'388'608;
inline constexpr std::uint64_t WINDOW_LIMIT = 268'435'456;
inline constexpr auto WYND_DEADLINE = std::chrono::seconds(5);
inline constexpr auto WINDOW_DEADLINE = std::chrono::seconds(30);

// One capturable window of a catalogued application:
// {"app","title","bounds","front","id"}.
struct Listed {
    std::string app;  // the observed owner name
    std::string title;
    app_windows::Bounds bounds;
    bool front = false;
    std::string id;
    Json to_json() const;
};

// One observed window: {"app","title","bounds","front"}.
struct WindowInfo {
    std::string app;
    std::string title;
    app_windows::Bounds bounds;
    bool front = false;
    Json to_json() const;
};

// {"version","releaseChannel","commit"}.
struct AppInfo {
    std::string version;
    std::string release_channel;  // "stable" or "dev"
    std::string commit;           // 40 lower-case hexadecimal digits
    Json to_json() const;
};

// One observation pass of its own on the current window source: the source
// and its accepted windows, front to back. Fails with kind "target".
struct Scan {
    std::shared_ptr<app_windows::Source> source;
    std::vector<app_windows::ObservedWindow> windows;
};
Outcome<Scan> scan(const shell::AppHandle& app);

// The positions (in pass order) of the windows `capture_apps` lists: the
// windows of catalogued applications, each application's frontmost first,
// at most MAX_LISTED, back in pass order.
std::vector<std::size_t> catalog_windows(const std::vector<app_windows::ObservedWindow>& windows,
                                         const app_identities::Identities& catalogue);

// The blocking work of `capture_wynd`: Wynd's main window as PNG bytes,
// refused when its number changed during the run.
Outcome<std::string> wynd_picture(const shell::AppHandle& app);
// The blocking work of `capture_window` for the identifier `id`.
Outcome<std::string> picture(const shell::AppHandle& app, const std::string& id);

// "stable" when the registry's "channels" has a "stable" member, else "dev".
std::string_view release_channel_of(const nlohmann::ordered_json& registry);
AppInfo app_read(const shell::AppHandle& app);

// The page commands of capture and `app_read`.
std::vector<dispatch::Command> commands();

// Runs at the start of every capture task; tests make a task throw with it.
// Empty: nothing.
void set_task_hook(std::function<void()> hook);

}  // namespace wynd::capture
