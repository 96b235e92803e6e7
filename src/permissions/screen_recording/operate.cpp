// The operation words of the Screen Recording permission.

#include "base/exec/executor.hpp"
#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/permission_telemetry/settings_pane.hpp"
#include "permissions/screen_recording/report.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::screen_recording {
namespace {

const Error BUSY_CHANGE{
    "repair", "A Screen Recording request or permission change is already in progress. Check access before trying again.",
    std::nullopt, std::nullopt};

Outcome<Json> read_word(const shell::AppHandle& app) {
    try {
        return read(app).to_json();
    } catch (const std::exception&) {
        return std::unexpected(Error{"status", "Screen Recording status could not be read.", {}, {}});
    }
}

Outcome<Json> request_word(const shell::AppHandle& app) {
    auto waited = base::Executor::global().submit_blocking([app] { return request(app); }).wait();
    Outcome<void> requested =
        waited ? *waited
               : Outcome<void>(std::unexpected(Error{"request", "Screen Recording authorization stopped unexpectedly.", {}, {}}));
    bool granted = app.facilities().privacy.screen_capture_allowed();
    bool restart_pending = !granted && RESTART_REQUIRED.load() == 1;
    auto needs_settings = request_needs_settings(granted, restart_pending, requested);
    if (!needs_settings) return std::unexpected(needs_settings.error());
    if (*needs_settings) {
        if (auto opened = open_settings(app); !opened) return std::unexpected(opened.error());
    }
    return read_word(app);
}

Outcome<Json> disable_word(const shell::AppHandle& app) {
    std::uint8_t idle = 0;
    if (!MUTATION.compare_exchange_strong(idle, 2)) return std::unexpected(BUSY_CHANGE);
    Status before = read(app);
    auto waited = base::Executor::global()
                      .submit_blocking([before] {
                          struct Release {
                              ~Release() { MUTATION.store(0); }
                          } release;
                          auto disabled = disable_access(before);
                          if (disabled) RESTART_REQUIRED.store(0);
                          return disabled;
                      })
                      .wait();
    // The task releases MUTATION however it ends; a task that never ran
    // (the executor ending) leaves that to this side.
    if (!waited) {
        MUTATION.store(0);
        return std::unexpected(Error{"repair", "Disabling Screen Recording stopped unexpectedly.", {}, {}});
    }
    if (!*waited) return std::unexpected(waited->error());
    return read_word(app);
}

Outcome<Json> repair_word(const shell::AppHandle& app) {
    std::uint8_t idle = 0;
    if (!MUTATION.compare_exchange_strong(idle, 2)) return std::unexpected(BUSY_CHANGE);
    Status before = read(app);
    auto targets = repair_targets(before.app.bundle_id, before.granted);
    if (!targets) {
        MUTATION.store(0);
        return std::unexpected(targets.error());
    }
    auto running = known_identity(before.app.bundle_id);
    auto waited = base::Executor::global()
                      .submit_blocking([app, targets = *targets, running] {
                          struct Release {
                              ~Release() { MUTATION.store(0); }
                          } release;
                          auto done = reset_targets(app, targets);
                          if (running) {
                              for (const auto& one : done.first)
                                  if (one.bundle_id == *running && one.outcome == "reset") RESTART_REQUIRED.store(0);
                          }
                          return done;
                      })
                      .wait();
    if (!waited) {
        MUTATION.store(0);
        return std::unexpected(Error{"repair", "Screen Recording repair stopped unexpectedly.", {}, {}});
    }
    Json resets = Json::array();
    for (const auto& one : waited->first) resets.push_back(one.to_json());
    Json reply = Json::object();
    reply["preservedGrant"] = waited->second || before.granted;
    reply["resets"] = std::move(resets);
    reply["status"] = read(app).to_json();
    return reply;
}

Outcome<Json> settings_word(const shell::AppHandle& app) {
    if (auto opened = open_settings(app); !opened) return std::unexpected(opened.error());
    return read_word(app);
}

}  // namespace

Outcome<void> open_settings(const shell::AppHandle& app) {
    if (permission_telemetry::open_settings_pane(app, SETTINGS_URL)) return {};
    return std::unexpected(Error{"settings", std::string(permission_telemetry::SETTINGS_FAILURE), {}, {}});
}

Outcome<Json> operate(const shell::AppHandle& app, std::string_view word) {
    Outcome<Json> result;
    if (word == "read") result = read_word(app);
    else if (word == "request") result = request_word(app);
    else if (word == "disable") result = disable_word(app);
    else if (word == "openSettings") result = settings_word(app);
    else if (word == "repair") result = repair_word(app);
    else return std::unexpected(Error{"input", "Unknown Screen Recording operation.", {}, {}});
    if (auto action = permission_telemetry::action(word))
        report(app, *action, result ? std::nullopt : std::optional<std::string>(result.error().kind));
    return result;
}

}  // namespace wynd::screen_recording
