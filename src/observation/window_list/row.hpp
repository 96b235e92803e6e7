#pragma once
// One entry of the desktop's on-screen window list, front to back.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace wynd::window_list {

// Points in the window list's own space: the origin at the top-left corner
// of the primary display, y downward.
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // {"x","y","width","height"}
    nlohmann::ordered_json to_json() const {
        return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
    }
    bool operator==(const Bounds&) const = default;
};

struct Row {
    std::uint32_t number = 0;
    std::uint32_t owner_pid = 0;
    std::int64_t layer = 0;  // 0 for ordinary application windows
    std::string owner_name;
    std::string name;  // the window's title
    Bounds bounds;
    double alpha = 1.0;  // 1.0 when the system gives none
};

}  // namespace wynd::window_list
