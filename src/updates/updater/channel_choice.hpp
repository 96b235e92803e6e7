#pragma once
// Reading and changing the update channel the application follows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// The event sent to pages when the selected channel changed.
inline constexpr std::string_view UPDATE_CHANNEL_EVENT = "wynd://update-channel";

struct ChannelOption {
    std::string id;    // "stable", "beta", "nightly"
    std::string name;  // "Stable", "Beta", "Nightly"
    bool available = false;
};

// What the channel commands answer and the channel event carries.
struct ChannelState {
    std::string installed;  // the build channel
    std::string selected;
    bool pending = false;   // the stored `pending`, only while "beta" is selected
    std::optional<std::string> installer_url;  // the selected channel's manual installer
    std::vector<ChannelOption> options;        // Stable, Beta, Nightly

    // {"installed","selected","pending","installerUrl","options":[{"id","name","available"}…]}
    nlohmann::ordered_json to_json() const;
};

// The channel's manual installer: its feed address with the ending
// "/latest.json" replaced by "/latest.dmg"; none without such a feed.
std::optional<std::string> installer_url(const nlohmann::ordered_json& registry, std::string_view channel);

// The stored choice as pages see it. "Cannot read update state." when the
// update state is missing or its lock is unusable.
Result<ChannelState> read_channel(const shell::AppHandle& app);

// Makes `channel` the user's explicit choice: stores it in
// `update-channel.json`, and when it differs from the previous one drops the
// current offer and tells the pages. Refused while an update is required,
// in a build without updates, for a channel the account may not follow, and
// while an installation runs.
Result<ChannelState> select_channel(const shell::AppHandle& app, std::string_view channel);

}  // namespace wynd::updater
