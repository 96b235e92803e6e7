#pragma once
// One entry of the desktop's on-screen window list, front to back.

#include <cstdint>
#include <string>

#include "islands/geometry.hpp"

namespace wynd::window_list {

struct Row {
    std::string owner_name;
    std::string name;
    std::int64_t layer = 0;
    islands::geometry::Bounds bounds;  // points, top-left origin
    double alpha = 1;
    std::uint32_t number = 0;
    std::int32_t owner_pid = 0;
};

}  // namespace wynd::window_list
