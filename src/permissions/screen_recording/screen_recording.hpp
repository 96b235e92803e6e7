#pragma once
// The Screen Recording permission: reading it, asking the system for it,
// opening its System Settings pane, removing the privacy database's entries
// of Wynd's identities (disable, repair), and the two gates a capture passes
// before it runs. Every operation ends with a permission fact.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/privacy.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::screen_recording {

using Json = nlohmann::ordered_json;

// The failure record of every operation here. As JSON: `code`, `domain`,
// `kind`, `message`, the first two left out when absent.
struct Error {
    std::string kind;
    std::string message;
    std::optional<std::string> domain;
    std::optional<std::int64_t> code;

    Json to_json() const;
    // A system error of the probe: a declined prompt is kind "permission",
    // any other error kind "request" with its description.
    static Error native(const platform::ProbeError& error);
};

template <class T>
using Outcome = std::expected<T, Error>;

// The running application. As JSON: `bundleId` (null when none), `name`, `path`.
struct Identity {
    std::string name;
    std::optional<std::string> bundle_id;
    std::string path;
};

// As JSON: `app`, `permission`, `requestPending`, `restartRequired`.
struct Status {
    bool granted = false;
    Identity app;
    bool request_pending = false;
    bool restart_required = false;

    Json to_json() const;
    std::string_view permission() const { return granted ? "granted" : "notGranted"; }
};

// The outcome of removing one identity's entry. As JSON: `bundleId`,
// `message` (left out when absent), `outcome`.
struct Reset {
    std::string bundle_id;
    std::string outcome;  // "reset", "failed", "timedOut"
    std::optional<std::string> message;

    Json to_json() const;
};

// 0 idle, 1 a request runs, 2 a disable or repair runs. Taken only by
// compare-and-swap from 0.
extern std::atomic<std::uint8_t> MUTATION;
// 1 when the system accepted the grant but this process can use it only
// after a restart.
extern std::atomic<std::uint8_t> RESTART_REQUIRED;

inline constexpr std::string_view SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// The Status now. Never prompts.
Status read(const shell::AppHandle& app);

// The system request (blocking, up to 20 s on the executor's clock).
Outcome<void> request(const shell::AppHandle& app);

// Whether a request's outcome needs System Settings: none when access is
// there or a restart is pending (the error is dropped); otherwise after a
// success or a "permission" error; any other error is the outcome.
Outcome<bool> request_needs_settings(bool granted, bool restart_pending, const Outcome<void>& requested);

// Opens the Screen Recording pane (blocking).
Outcome<void> open_settings(const shell::AppHandle& app);

// Runs the operation `word` ("read", "request", "disable", "openSettings",
// "repair") and reports its fact. Blocking.
Outcome<Json> operate(const shell::AppHandle& app, std::string_view word);

// The gates before a capture (blocking). `request_access` may prompt;
// `require_access` never asks the system.
Outcome<void> request_access(const shell::AppHandle& app, std::string_view operation);
Outcome<void> require_access(const shell::AppHandle& app, std::string_view operation);

// --- reset and repair ---
// Removes the entry of `bundle_id` with the system's tool (blocking, about
// 5 s at most).
Reset reset(std::string_view bundle_id);
// The registry identifier equal to `bundle_id`.
Outcome<std::string> known_identity(const std::optional<std::string>& bundle_id);
// The identities a repair resets, in order.
Outcome<std::vector<std::string>> repair_targets(const std::optional<std::string>& bundle_id, bool granted);
// Resets `targets` in order until access is there; the flag tells whether
// it stopped because of that.
std::pair<std::vector<Reset>, bool> reset_targets(const shell::AppHandle& app, const std::vector<std::string>& targets);
// Removes the running identity's own entry.
Outcome<void> disable_access(const Status& before);

// The tool that edits the privacy database ("/usr/bin/tccutil"). Tests
// point it at a stand-in.
std::filesystem::path tccutil();
void set_tccutil(std::filesystem::path path);

}  // namespace wynd::screen_recording
