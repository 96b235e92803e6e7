#include "permissions/accessibility/accessibility.hpp"

#include <chrono>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/permission_telemetry/settings_pane.hpp"
#include "shell/app.hpp"

namespace wynd::accessibility {

std::atomic<bool> PROMPTED{false};
std::atomic<std::uint64_t> WATCH_GEN{0};

nlohmann::ordered_json Error::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = kind;
    out["message"] = message;
    return out;
}

namespace {

using namespace std::chrono_literals;
using Permission = std::string_view;

constexpr Permission GRANTED = "granted";
constexpr Permission NOT_GRANTED = "notGranted";

Permission permission_of(bool trusted) { return trusted ? GRANTED : NOT_GRANTED; }

std::expected<Permission, Error> open_settings_way(const shell::AppHandle& app) {
    if (auto opened = open_settings(app); !opened) return std::unexpected(opened.error());
    if (app.facilities().privacy.accessibility_trusted()) return GRANTED;
    WATCH_GEN.fetch_add(1);
    notify_leader(app, GUIDE_EVENT);
    return NOT_GRANTED;
}

std::expected<Permission, Error> run(const shell::AppHandle& app, std::string_view word) {
    bool trusted = app.facilities().privacy.accessibility_trusted();
    if (word == "read") return permission_of(trusted);
    if (word == "request") {
        if (trusted) return GRANTED;
        if (PROMPTED.exchange(true)) return open_settings_way(app);
        auto prompted = base::Executor::global().submit_blocking([app] { return app.facilities().privacy.prompt_accessibility(); }).wait();
        if (!prompted) return std::unexpected(Error{"request", "Accessibility could not be requested."});
        if (*prompted) return GRANTED;
        std::uint64_t generation = WATCH_GEN.fetch_add(1) + 1;
        base::Executor::global().spawn_blocking([app, generation] { watch_for_settings(app, generation); });
        return NOT_GRANTED;
    }
    if (word == "openSettings") return open_settings_way(app);
    return std::unexpected(Error{"input", "Unknown Accessibility operation."});
}

}  // namespace

std::expected<void, Error> open_settings(const shell::AppHandle& app) {
    if (permission_telemetry::open_settings_pane(app, SETTINGS_URL)) return {};
    return std::unexpected(Error{"settings", std::string(permission_telemetry::SETTINGS_FAILURE)});
}

bool system_settings_frontmost(const shell::AppHandle& app) {
    auto front = app.facilities().privacy.frontmost_bundle_identifier();
    return front && *front == "com.apple.systempreferences";
}

void watch_for_settings(const shell::AppHandle& app, std::uint64_t generation) {
    auto& clock = base::default_clock();
    for (int check = 0; check < 120; ++check) {
        if (WATCH_GEN.load() != generation) return;
        if (app.facilities().privacy.accessibility_trusted()) return;
        if (system_settings_frontmost(app)) {
            notify_leader(app, GUIDE_EVENT);
            return;
        }
        clock.sleep_for(250ms);
    }
}

void notify_leader(const shell::AppHandle& app, std::string_view event) {
    auto leader = app.get_webview_window("overlay");
    if (!leader) leader = app.get_webview_window("main");
    if (!leader) return;
    std::string name(event);
    if (auto evaluated = leader->eval("window.dispatchEvent(new Event('" + name + "'));"); !evaluated)
        base::write_stderr("Wynd could not deliver " + name + ": " + evaluated.error() + "\n");
}

std::expected<nlohmann::ordered_json, Error> operate(const shell::AppHandle& app, std::string_view word) {
    auto result = run(app, word);
    // Only this permission's own words send a fact: "disable" maps to an
    // action for Screen Recording, not here.
    bool own_word = word == "read" || word == "request" || word == "openSettings";
    if (auto action = own_word ? permission_telemetry::action(word) : std::nullopt) {
        permission_telemetry::Fact fact;
        fact.event = "checked";
        fact.permission = "accessibility";
        fact.action = *action;
        if (result) {
            fact.status = std::string(*result);
        } else {
            fact.status = std::string(permission_of(app.facilities().privacy.accessibility_trusted()));
            fact.error_kind = result.error().kind;
        }
        (void)permission_telemetry::report(app, std::move(fact));
    }
    if (!result) return std::unexpected(result.error());
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["permission"] = *result;
    return status;
}

}  // namespace wynd::accessibility
