#pragma once
// The titled-apps filter the runtime sends in its `ready` line: which
// applications' titled windows the window observer reports.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd::app_windows {

struct TitledApps {
    std::vector<std::string> bundle_ids;  // `bundleIds`
    bool without_bundle = false;          // `withoutBundle`

    // Absent, null, or anything that does not read as the record gives no
    // filter; never an error.
    static std::optional<TitledApps> lenient(const nlohmann::ordered_json* value);

    friend bool operator==(const TitledApps&, const TitledApps&) = default;
};

// Replaces the filter kept for the window observer; nullopt clears it.
void set_titled_apps(std::optional<TitledApps> filter);

// The filter currently kept.
std::optional<TitledApps> titled_apps();

}  // namespace wynd::app_windows
