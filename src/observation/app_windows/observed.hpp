#pragma once
// Other applications' windows as the observer publishes them, each under an
// identifier that stays the same while the window stays on screen.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd::app_windows {

// Global display points, top-left origin, y down.
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct AppIdentity {
    std::string name;  // the window list's owner name, possibly empty
    std::optional<std::string> bundle_id;
    std::optional<std::uint32_t> pid;
    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// The part of a window on one display, in the window's coordinates.
struct DisplayFragment {
    std::string id;
    Bounds bounds;
    friend bool operator==(const DisplayFragment&, const DisplayFragment&) = default;
};

struct ObservedWindow {
    std::string id;  // "epoch-{E}-window-{N}"; the window key before acceptance
    AppIdentity app;
    std::optional<std::string> title;
    Bounds bounds;
    std::uint32_t order = 0;  // among the candidate windows of the pass, 0 frontmost
    std::vector<DisplayFragment> displays;
    friend bool operator==(const ObservedWindow&, const ObservedWindow&) = default;
};

// The JSON forms, members in field order; absent optional members are left
// out, never null.
nlohmann::ordered_json to_json(const Bounds& bounds);
nlohmann::ordered_json to_json(const ObservedWindow& window);

}  // namespace wynd::app_windows
