#pragma once
// The Automation permission for Wynd's three target applications: reading
// and asking for the user's consent to send them Apple events, opening the
// Automation pane of System Settings, and the last answer per target for the
// life of the process, so a target that is not running still shows its last
// known state. Every call with a valid target and a known word reports a
// permission fact.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::automation {

// As JSON: `kind`, `message`, `code` (left out when absent).
struct Error {
    std::string kind;
    std::string message;
    std::optional<std::int32_t> code;
    nlohmann::ordered_json to_json() const;
};

struct Target {
    std::string_view name;       // "photoshop", "illustrator", "indesign"
    std::string_view bundle_id;  // "com.adobe.Photoshop", …

    // By short name or bundle identifier, exact case.
    static std::expected<Target, Error> parse(std::string_view text);
};

// "granted", "denied", "undecided"; none when the target is not running.
using Reading = std::optional<std::string>;

// True while an asking check runs.
extern std::atomic<bool> REQUESTING;

inline constexpr std::string_view SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// Runs "read", "request" or "openSettings" for `target` and reports the
// fact; answers the Status: `target`, `bundleId`, `permission`, `running`,
// `checkedAt` (left out when nothing is remembered). Blocking.
std::expected<nlohmann::ordered_json, Error> operate(const shell::AppHandle& app, std::string_view word,
                                                     std::string_view target);

// The system check (blocking).
std::expected<Reading, Error> determine(const shell::AppHandle& app, const Target& target, bool ask);

// Merges one reading into the remembered answers and builds the Status.
nlohmann::ordered_json status(const Target& target, const Reading& reading, std::uint64_t time);

// Milliseconds since 1970 on the wall clock: 0 before it, the largest value
// on overflow.
std::uint64_t now_millis();

// Forgets every remembered answer. For tests.
void forget_answers();

}  // namespace wynd::automation
