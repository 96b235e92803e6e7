#include "runtime/titled_apps.hpp"

#include <mutex>


namespace wynd::app_windows {

std::optional<TitledApps> TitledApps::lenient(const nlohmann::ordered_json* value) {
    if (value == nullptr || !value->is_object() || value->size() != 2) return std::nullopt;
    auto ids = value->find("bundleIds");
    auto without = value->find("withoutBundle");
    if (ids == value->end() || without == value->end() || !ids->is_array() || !without->is_boolean())
        return std::nullopt;
    TitledApps apps;
    for (const auto& id : *ids) {
        if (!id.is_string()) return std::nullopt;
        apps.bundle_ids.insert(id.get<std::string>());
    }
    apps.without_bundle = without->get<bool>();
    return apps;
}

bool TitledApps::keeps(const std::optional<std::string>& bundle_id) const {
    return bundle_id ? bundle_ids.contains(*bundle_id) : without_bundle;
}

namespace {
// Made on first use and never destroyed: the observer may filter while the
// process exits.
struct Titled {
    std::mutex lock;
    std::optional<TitledApps> value;
};
Titled& TITLED() {
    static auto* titled = new Titled();
    return *titled;
}
}  // namespace

void set_titled_apps(std::optional<TitledApps> next) {
    std::lock_guard lock(TITLED().lock);
    TITLED().value = std::move(next);
}

std::optional<TitledApps> titled_apps() {
    std::lock_guard lock(TITLED().lock);
    return TITLED().value;
}

}  // namespace wynd::app_windows

namespace wynd::app_windows {

void with_titled_apps(const std::function<void(const std::optional<TitledApps>&)>& use) {
    std::lock_guard lock(TITLED().lock);
    use(TITLED().value);
}

}  // namespace wynd::app_windows
