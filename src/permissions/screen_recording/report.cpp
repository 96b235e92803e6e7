#include "permissions/screen_recording/report.hpp"

#include "permissions/permission_telemetry/facts.hpp"
#include "permissions/screen_recording/screen_recording.hpp"

namespace wynd::screen_recording {

void report(const shell::AppHandle& app, const std::string& action, std::optional<std::string> error_kind) {
    Status status = read(app);
    permission_telemetry::Fact fact;
    fact.event = "checked";
    fact.permission = "screen_recording";
    fact.action = action;
    fact.error_kind = std::move(error_kind);
    fact.status = std::string(status.permission());
    fact.request_pending = status.request_pending;
    fact.restart_required = status.restart_required;
    (void)permission_telemetry::report(app, std::move(fact));
}

void report_denied(const shell::AppHandle& app, std::string_view operation, bool granted) {
    permission_telemetry::Fact fact;
    fact.event = "denied";
    fact.permission = "screen_recording";
    fact.operation = std::string(operation);
    fact.status = granted ? "granted" : "notGranted";
    fact.restart_required = !granted && RESTART_REQUIRED.load() == 1;
    (void)permission_telemetry::report(app, std::move(fact));
}

}  // namespace wynd::screen_recording
