#pragma once
// Rows of the system's on-screen window list, front to back, and the one
// reading of it (`list`).

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::window_list {

// Points in global coordinates: the origin at the top-left corner of the
// primary display, y downward.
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
    std::int64_t owner_pid = 0;
    std::int64_t layer = 0;  // 0 for normal windows
    Bounds bounds;
    double alpha = 1.0;      // 1.0 when the system gives none
    std::uint32_t number = 0;
    std::string owner_name;
    std::string name;
};

// The windows on screen now, front to back, from the desktop's window list.
// Blocks on the desktop; call it off the main thread.
Result<std::vector<Row>> list(const shell::AppHandle& app);

}  // namespace wynd::window_list
