#pragma once
// The Accessibility permission: reading whether Wynd is a trusted
// accessibility client, asking for it (the system alert at most once per
// process), opening its System Settings pane, and telling the leading page
// when to show its Accessibility guide. Every known operation reports a
// permission fact.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::accessibility {

// As JSON: `kind`, then `message`.
struct Error {
    std::string kind;
    std::string message;
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// True after the first "request" found the process untrusted.
extern std::atomic<bool> PROMPTED;
// Each increment ends any running settings watch.
extern std::atomic<std::uint64_t> WATCH_GEN;

inline constexpr std::string_view SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view GUIDE_EVENT = "wynd:accessibility-guide";

// Runs "read", "request" or "openSettings" and reports the fact; answers
// {"permission": "granted" | "notGranted"}. Blocking.
std::expected<nlohmann::ordered_json, Error> operate(const shell::AppHandle& app, std::string_view word);

// Opens the Accessibility pane (blocking).
std::expected<void, Error> open_settings(const shell::AppHandle& app);

// The watch for System Settings after the first prompt (blocking, on the
// blocking pool): at most 120 checks 250 ms apart on the executor's clock,
// the first at once.
void watch_for_settings(const shell::AppHandle& app, std::uint64_t generation);

// Whether System Settings is the frontmost application.
bool system_settings_frontmost(const shell::AppHandle& app);

// Dispatches a plain DOM event named `event` into `overlay`, else `main`;
// nothing when neither exists.
void notify_leader(const shell::AppHandle& app, std::string_view event);

}  // namespace wynd::accessibility
