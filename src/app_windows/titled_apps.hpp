#pragma once
// The titled-apps filter the runtime sends in its `ready` line: which
// applications' windows keep their titles in the geometry the observer
// sends to the runtime.
#include <optional>
#include <set>
#include <string>
#include <vector>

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

struct ObservedWindow;
// Under the filter's lock: removes the titles the filter does not keep
// (none without a filter).
void filter_titles(std::vector<ObservedWindow>& windows);

}  // namespace wynd::app_windows
