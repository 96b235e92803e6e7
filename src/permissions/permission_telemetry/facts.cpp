#include "permissions/permission_telemetry/facts.hpp"

#include <nlohmann/json.hpp>

#include "permissions/permission_telemetry/main_bundle.hpp"
#include "runtime/desktop.hpp"

namespace wynd::permission_telemetry {

std::string_view folder_word(FolderScope folder) {
    switch (folder) {
        case FolderScope::desktop: return "desktop";
        case FolderScope::documents: return "documents";
        case FolderScope::downloads: return "downloads";
    }
    return "desktop";
}

std::optional<std::string> action(std::string_view word) {
    if (word == "read" || word == "request" || word == "disable" || word == "repair") return std::string(word);
    if (word == "openSettings") return std::string("open_settings");
    return std::nullopt;
}

std::string line(const Fact& fact) {
    // Built in ascending key order; the writer keeps member order.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (fact.action) body["action"] = *fact.action;
    body["bundleId"] = fact.bundle_id ? nlohmann::ordered_json(*fact.bundle_id) : nlohmann::ordered_json(nullptr);
    if (fact.error_kind) body["errorKind"] = *fact.error_kind;
    body["event"] = fact.event;
    if (fact.folder) body["folder"] = folder_word(*fact.folder);
    if (fact.operation) body["operation"] = *fact.operation;
    body["permission"] = fact.permission;
    if (fact.request_pending) body["requestPending"] = *fact.request_pending;
    if (fact.restart_required) body["restartRequired"] = *fact.restart_required;
    body["status"] = fact.status;
    if (fact.target) body["target"] = *fact.target;
    nlohmann::ordered_json whole = nlohmann::ordered_json::object();
    whole["fact"] = std::move(body);
    whole["type"] = "permission";
    return whole.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool report(const shell::AppHandle& app, Fact fact) {
    fact.bundle_id = main_bundle().identifier;
    return publish(app, line(fact));
}

}  // namespace wynd::permission_telemetry
