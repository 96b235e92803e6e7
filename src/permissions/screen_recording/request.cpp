// Asking the system for Screen Recording, and the two gates of captures.

#include <chrono>
#include <memory>
#include <mutex>

#include "base/exec/future.hpp"
#include "permissions/screen_recording/report.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::screen_recording {
namespace {

using namespace std::chrono_literals;

const Error BUSY{"repair",
                 "A Screen Recording request or permission change is already in progress. Check access before trying again.",
                 std::nullopt, std::nullopt};

// The probe's one-slot meeting point: only the first completion counts.
struct ProbeSlot {
    std::mutex mutex;
    bool fired = false;
    base::Promise<Outcome<void>> promise;
};

void request_completion(platform::Privacy& privacy, ProbeSlot& slot, const platform::ProbeAnswer& answer) {
    {
        std::lock_guard lock(slot.mutex);
        if (slot.fired) return;
        slot.fired = true;
    }
    Outcome<void> result;
    if (const auto* error = std::get_if<platform::ProbeError>(&answer)) {
        result = std::unexpected(Error::native(*error));
    } else if (std::holds_alternative<platform::ProbeNothing>(answer)) {
        result = std::unexpected(Error{"request", "macOS returned no Screen Recording request result.", {}, {}});
    }
    if (privacy.screen_capture_allowed()) RESTART_REQUIRED.store(0);
    else if (result) RESTART_REQUIRED.store(1);
    else if (result.error().kind == "permission") RESTART_REQUIRED.store(0);
    MUTATION.store(0);
    // The waiting side may have given up: the value then stays unread.
    slot.promise.set_value(std::move(result));
}

bool older_than_12_3(const shell::AppHandle& app) {
    auto version = app.facilities().os_version.current();
    return version.major < 12 || (version.major == 12 && version.minor < 3);
}

}  // namespace

Outcome<void> request(const shell::AppHandle& app) {
    auto& privacy = app.facilities().privacy;
    if (privacy.screen_capture_allowed()) return {};
    std::uint8_t idle = 0;
    if (!MUTATION.compare_exchange_strong(idle, 1)) return std::unexpected(BUSY);
    try {
        if (older_than_12_3(app)) {
            (void)privacy.request_screen_capture();
            MUTATION.store(0);
            return {};
        }
        // The completion may come long after this wait gave up, or never:
        // it holds the slot and the desktop's privacy facility (which lives
        // as long as the desktop), not the application.
        auto slot = std::make_shared<ProbeSlot>();
        auto answer = slot->promise.future();
        privacy.probe_screen_capture(
            [slot, &privacy](platform::ProbeAnswer result) { request_completion(privacy, *slot, result); });
        auto result = answer.wait_for(20s);
        if (result) return *result;
        return std::unexpected(Error{"timeout",
                                     "macOS has not finished the Screen Recording request. Complete any system prompt, "
                                     "then check access before retrying.",
                                     {}, {}});
    } catch (...) {
        MUTATION.store(0);
        throw;
    }
}

Outcome<bool> request_needs_settings(bool granted, bool restart_pending, const Outcome<void>& requested) {
    if (granted || restart_pending) return false;
    if (requested || requested.error().kind == "permission") return true;
    return std::unexpected(requested.error());
}

namespace {

Error refusal() {
    if (RESTART_REQUIRED.load() == 1)
        return {"restartRequired",
                "Screen Recording is on for Wynd, but macOS applies it after Wynd restarts. Quit and reopen Wynd.",
                {}, {}};
    return {"permission",
            "Screen Recording access is not granted. Open Wynd preferences to enable access for this application.",
            {}, {}};
}

}  // namespace

Outcome<void> request_access(const shell::AppHandle& app, std::string_view operation) {
    bool before = app.facilities().privacy.screen_capture_allowed();
    auto requested = request(app);
    if (!before) report(app, "request", requested ? std::nullopt : std::optional<std::string>(requested.error().kind));
    if (app.facilities().privacy.screen_capture_allowed()) return {};
    Error refused = refusal();
    if (requested) {
        report_denied(app, operation, false);
        return std::unexpected(refused);
    }
    if (requested.error().kind == "permission") report_denied(app, operation, false);
    return std::unexpected(requested.error());
}

Outcome<void> require_access(const shell::AppHandle& app, std::string_view operation) {
    if (app.facilities().privacy.screen_capture_allowed()) return {};
    Error refused = refusal();
    report_denied(app, operation, false);
    return std::unexpected(refused);
}

}  // namespace wynd::screen_recording
