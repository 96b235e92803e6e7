#include "interface/connections/running_apps.hpp"

#include <set>

#include "observation/app_identities/identities.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::connections {

nlohmann::ordered_json running_apps_line(const shell::AppHandle& app) {
    const auto catalogue = app_identities::catalogue_bundle_ids();
    const std::set<std::string> wanted(catalogue.begin(), catalogue.end());
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    for (const auto& running : app.facilities().processes.running_applications()) {
        if (running.terminated) continue;
        if (!running.bundle_identifier || !wanted.contains(*running.bundle_identifier)) continue;
        // A process that borrows a catalogued identifier from another
        // executable of the bundle is not the application.
        if (!running.bundle_executable || !running.executable || *running.bundle_executable != *running.executable)
            continue;
        if (!running.bundle_path || !running.launched_at_ms) continue;
        apps.push_back({{"bundleId", *running.bundle_identifier},
                        {"path", *running.bundle_path},
                        {"startedAt", *running.launched_at_ms}});
    }
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const auto& id : catalogue) ids.push_back(id);
    return {{"apps", std::move(apps)}, {"bundleIds", std::move(ids)}, {"type", "running-apps"}};
}

void publish(const shell::AppHandle& app) { send_host_frame(app, running_apps_line(app)); }

void observe_running_apps(const shell::AppHandle& app) {
    app.facilities().processes.observe_launches([weak = std::weak_ptr<shell::AppCore>(app.core())] {
        if (auto core = weak.lock()) publish(shell::AppHandle(std::move(core)));
    });
    publish(app);
}

}  // namespace wynd::connections
