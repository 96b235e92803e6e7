#include "app_windows/titled_apps.hpp"

#include <mutex>

namespace wynd::app_windows {

std::optional<TitledApps> TitledApps::lenient(const nlohmann::ordered_json* value) {
    if (value == nullptr || !value->is_object()) return std::nullopt;
    TitledApps apps;
    if (auto it = value->find("bundleIds"); it != value->end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& id : *it) {
            if (!id.is_string()) return std::nullopt;
            apps.bundle_ids.push_back(id.get<std::string>());
        }
    }
    if (auto it = value->find("withoutBundle"); it != value->end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        apps.without_bundle = it->get<bool>();
    }
    return apps;
}

namespace {
std::mutex filter_lock;
std::optional<TitledApps> filter;
}  // namespace

void set_titled_apps(std::optional<TitledApps> next) {
    std::lock_guard lock(filter_lock);
    filter = std::move(next);
}

std::optional<TitledApps> titled_apps() {
    std::lock_guard lock(filter_lock);
    return filter;
}

}  // namespace wynd::app_windows
