#pragma once
// Which update channel offers a version that can open projects needing at
// least a given major.minor.
#include <cstdint>
#include <optional>
#include <string>

#include "base/semver.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

struct Reaching {
    std::string channel;
    base::SemVer version;         // what that channel would install
    bool selected = false;  // the channel is the one already selected
};

// Asks the permitted channels' feeds in order (the selected one first),
// one after another, and answers the first that reaches the needed pair.
std::optional<Reaching> channel_reaching(const shell::AppHandle& app, std::uint64_t major, std::uint64_t minor);

}  // namespace wynd::updater
