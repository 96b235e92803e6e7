#include "permissions/automation/automation.hpp"

#include <array>
#include <chrono>
#include <map>
#include <mutex>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/permission_telemetry/settings_pane.hpp"
#include "shell/app.hpp"

namespace wynd::automation {

std::atomic<bool> REQUESTING{false};

nlohmann::ordered_json Error::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = kind;
    out["message"] = message;
    if (code) out["code"] = *code;
    return out;
}

namespace {

constexpr std::array<Target, 3> TARGETS{{
    {"photoshop", "com.adobe.Photoshop"},
    {"illustrator", "com.adobe.illustrator"},
    {"indesign", "com.adobe.InDesign"},
}};

struct Remembered {
    std::string permission;
    std::uint64_t time = 0;
};

std::mutex last_mutex;
std::map<std::string_view, Remembered> LAST;

Error plain(std::string kind, std::string message) { return {std::move(kind), std::move(message), std::nullopt}; }

std::expected<nlohmann::ordered_json, Error> check(const shell::AppHandle& app, const Target& target, bool ask) {
    bool claimed = false;
    if (ask) {
        bool idle = false;
        if (!REQUESTING.compare_exchange_strong(idle, true))
            return std::unexpected(plain("request",
                                         "An Automation request is already waiting for an answer. Answer the macOS "
                                         "prompt, then check access again."));
        claimed = true;
    }
    auto waited = base::Executor::global()
                      .submit_blocking([app, target, ask, claimed] {
                          struct Release {
                              bool held;
                              ~Release() {
                                  if (held) REQUESTING.store(false);
                              }
                          } release{claimed};
                          return determine(app, target, ask);
                      })
                      .wait();
    // A task that never ran leaves the release to this side.
    if (!waited) {
        if (claimed) REQUESTING.store(false);
        return std::unexpected(plain("request", "Automation access could not be checked."));
    }
    if (!*waited) return std::unexpected(waited->error());
    return status(target, **waited, now_millis());
}

// The remembered permission of `target`, "unknown" when none; LAST unchanged.
std::string remembered_permission(const Target& target) {
    std::lock_guard lock(last_mutex);
    auto found = LAST.find(target.name);
    return found == LAST.end() ? std::string("unknown") : found->second.permission;
}

}  // namespace

std::expected<Target, Error> Target::parse(std::string_view text) {
    for (const auto& target : TARGETS)
        if (text == target.name || text == target.bundle_id) return target;
    return std::unexpected(plain("input", "Wynd does not control this app."));
}

std::expected<Reading, Error> determine(const shell::AppHandle& app, const Target& target, bool ask) {
    std::int32_t code = app.facilities().privacy.automation_permission(target.bundle_id, ask);
    switch (code) {
        case 0: return Reading("granted");
        case -1743: return Reading("denied");
        case -1744: return Reading("undecided");
        case -600: return Reading(std::nullopt);
        default:
            return std::unexpected(
                Error{"request", "macOS could not check Automation access (" + std::to_string(code) + ").", code});
    }
}

nlohmann::ordered_json status(const Target& target, const Reading& reading, std::uint64_t time) {
    std::optional<Remembered> remembered;
    {
        std::lock_guard lock(last_mutex);
        if (reading) LAST[target.name] = Remembered{*reading, time};
        if (auto found = LAST.find(target.name); found != LAST.end()) remembered = found->second;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["target"] = target.name;
    out["bundleId"] = target.bundle_id;
    out["permission"] = remembered ? remembered->permission : std::string("unknown");
    out["running"] = reading.has_value();
    if (remembered) out["checkedAt"] = remembered->time;
    return out;
}

std::uint64_t now_millis() { return base::unix_millis(base::wall_now()); }

void forget_answers() {
    std::lock_guard lock(last_mutex);
    LAST.clear();
}

std::expected<nlohmann::ordered_json, Error> operate(const shell::AppHandle& app, std::string_view word,
                                                     std::string_view target_text) {
    auto target = Target::parse(target_text);
    if (!target) return std::unexpected(target.error());
    std::expected<nlohmann::ordered_json, Error> result;
    if (word == "read") {
        result = check(app, *target, false);
    } else if (word == "request") {
        result = check(app, *target, true);
    } else if (word == "openSettings") {
        if (permission_telemetry::open_settings_pane(app, SETTINGS_URL))
            result = check(app, *target, false);
        else
            result = std::unexpected(plain("settings", std::string(permission_telemetry::SETTINGS_FAILURE)));
    } else {
        result = std::unexpected(plain("input", "Unknown Automation operation."));
    }
    // Only this permission's own words send a fact: "disable" maps to an
    // action for Screen Recording, not here.
    bool own_word = word == "read" || word == "request" || word == "openSettings";
    if (auto action = own_word ? permission_telemetry::action(word) : std::nullopt) {
        permission_telemetry::Fact fact;
        fact.event = "checked";
        fact.permission = "automation";
        fact.action = *action;
        fact.target = std::string(target->bundle_id);
        if (result) {
            fact.status = (*result)["permission"].get<std::string>();
        } else {
            fact.status = remembered_permission(*target);
            fact.error_kind = result.error().kind;
        }
        (void)permission_telemetry::report(app, std::move(fact));
    }
    return result;
}

}  // namespace wynd::automation
