#pragma once
// The titled-apps filter the runtime sends in its `ready` line: which
// applications' windows keep their titles in the geometry the observer
// sends to the runtime.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace wynd::app_windows {

struct TitledApps {
    std::set<std::string> bundle_ids;  // `bundleIds`
    bool without_bundle = false;       // `withoutBundle`

    // An object with exactly `bundleIds` (an array of texts) and
    // `withoutBundle` (a boolean) gives the filter; absent, null or any
    // other value gives none (every title shown), never an error.
    static std::optional<TitledApps> lenient(const nlohmann::ordered_json* value);

    // Whether a window of an application with this bundle identifier (or
    // none) keeps its title.
    bool keeps(const std::optional<std::string>& bundle_id) const;

    friend bool operator==(const TitledApps&, const TitledApps&) = default;
};

// Replaces the filter kept for the window observer; nullopt clears it.
void set_titled_apps(std::optional<TitledApps> filter);

// The filter currently kept.
std::optional<TitledApps> titled_apps();

// Calls `use` with the filter kept, under the filter's lock (the window
// observer filters its titles there).
void with_titled_apps(const std::function<void(const std::optional<TitledApps>&)>& use);

}  // namespace wynd::app_windows
