#pragma once
// The boot phases named by "[wynd:boot] <phase> +<n>ms" lines in a log, in
// the order they were written.

#include <sstream>
#include <string>
#include <vector>

namespace wynd::testing {

inline std::vector<std::string> boot_phases(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("[wynd:boot] ")) continue;
        const auto rest = line.substr(12);
        found.push_back(rest.substr(0, rest.find(' ')));
    }
    return found;
}

}  // namespace wynd::testing
