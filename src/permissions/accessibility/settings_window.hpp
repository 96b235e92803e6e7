#pragma once
// Where the System Settings window is, for the overlay's Accessibility
// guide: visible with its bounds, covered by other windows, or closed.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "observation/window_list/window_list.hpp"
#include "permissions/accessibility/accessibility.hpp"

namespace wynd::accessibility {

struct SettingsWindow {
    enum class State { visible, covered, closed };
    State state = State::closed;
    window_list::Bounds bounds;  // only for `visible`

    // {"state":"visible","bounds":{…}}, {"state":"covered"} or {"state":"closed"}
    nlohmann::ordered_json to_json() const;
    bool operator==(const SettingsWindow&) const = default;
};

// The settings window is the front-most row owned by one of `settings_pids`
// at layer 0 with alpha above 0 and at least 300 by 200 points; none:
// closed. The rows in front of it at layer 0 with alpha above 0 and another
// owner (Wynd's own windows included) cover it: of 64 points on an 8 by 8
// grid over it, 10 or more inside a covering rectangle (left and top edges
// inclusive, right and bottom exclusive) make it covered.
SettingsWindow select_settings_window(std::span<const window_list::Row> rows,
                                      std::span<const std::int64_t> settings_pids);

inline constexpr std::string_view SETTINGS_BUNDLE_ID = "com.apple.systempreferences";
inline constexpr std::string_view BOUNDS_FAILURE = "Could not read System Settings bounds.";

// Where System Settings is now: closed when no process of it runs (the
// window list is then not read); an unreadable window list fails with its
// message, kind "bounds". Blocking.
std::expected<SettingsWindow, Error> read_settings_window(const shell::AppHandle& app);

}  // namespace wynd::accessibility
