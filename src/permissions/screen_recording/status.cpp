// The Screen Recording Status, its records and the process-wide flags.

#include "permissions/permission_telemetry/main_bundle.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "shell/app.hpp"

namespace wynd::screen_recording {

std::atomic<std::uint8_t> MUTATION{0};
std::atomic<std::uint8_t> RESTART_REQUIRED{0};

Json Error::to_json() const {
    Json out = Json::object();
    if (code) out["code"] = *code;
    if (domain) out["domain"] = *domain;
    out["kind"] = kind;
    out["message"] = message;
    return out;
}

Error Error::native(const platform::ProbeError& error) {
    if (error.domain == "SCStreamErrorDomain" && error.code == -3801)
        return {"permission",
                "Screen Recording access is not granted yet. Complete the macOS permission flow, then check access again.",
                error.domain, error.code};
    return {"request", error.description, error.domain, error.code};
}

Json Status::to_json() const {
    Json identity = Json::object();
    identity["bundleId"] = app.bundle_id ? Json(*app.bundle_id) : Json(nullptr);
    identity["name"] = app.name;
    identity["path"] = app.path;
    Json out = Json::object();
    out["app"] = std::move(identity);
    out["permission"] = permission();
    out["requestPending"] = request_pending;
    out["restartRequired"] = restart_required;
    return out;
}

Json Reset::to_json() const {
    Json out = Json::object();
    out["bundleId"] = bundle_id;
    if (message) out["message"] = *message;
    out["outcome"] = outcome;
    return out;
}

namespace {

bool ends_in_app(const std::string& path) {
    return std::filesystem::path(path).extension() == ".app";
}

Identity identity(const shell::AppHandle& app) {
    auto bundle = permission_telemetry::main_bundle();
    Identity out;
    // Linux gives an application no localized name of its own.
    out.name = app.product_name();
    out.bundle_id = bundle.identifier;
    std::string bundle_path = bundle.path.value_or(std::string());
    if (!bundle_path.empty() && ends_in_app(bundle_path)) {
        out.path = bundle_path;
    } else if (auto executable = permission_telemetry::executable_path()) {
        out.path = *executable;
    } else {
        out.path = bundle_path;
    }
    return out;
}

}  // namespace

Status read(const shell::AppHandle& app) {
    Status status;
    status.granted = app.facilities().privacy.screen_capture_allowed();
    status.app = identity(app);
    status.request_pending = MUTATION.load() == 1;
    status.restart_required = !status.granted && RESTART_REQUIRED.load() == 1;
    return status;
}

}  // namespace wynd::screen_recording
