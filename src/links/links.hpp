#pragma once
// Links opened with the application: the last accepted link and when it came.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::links {

struct Opened {
    std::string url;
    std::chrono::steady_clock::time_point at;
};

struct Links {
    base::Guarded<std::optional<Opened>> last;
};

// Keeps the last URL whose scheme this build accepts; the recovery window
// comes forward instead while an update is required.
void opened(const shell::AppHandle& app, const std::vector<std::string>& urls);

}  // namespace wynd::links
