#pragma once
// The update channels a release can come from, read from the release-channel
// registry: each channel's `updates` object with its feed `endpoint` and its
// `canonicalVersionFloor`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// The channel the update subsystems run on: "stable" when the built-in
// registry lists the build's channel (a shipped build), "dev" otherwise. It
// names the policy cache and is the build channel of the updater.
std::string_view running_channel();

// `channels.<channel>.updates` when it is an object, else nullptr.
const nlohmann::ordered_json* updates_of(const nlohmann::ordered_json& registry, std::string_view channel);

// The channel's feed address when its `endpoint` is a text.
std::optional<std::string> feed_endpoint(const nlohmann::ordered_json& registry, std::string_view channel);

// Whether `version` belongs to `channel`: at least the channel's version
// floor, and its first pre-release identifier names the channel (no
// pre-release for "stable"). A missing or unreadable floor admits nothing.
bool admits_channel_version(const nlohmann::ordered_json& registry, const base::SemVer& version, std::string_view channel);
bool admits_channel_version(const base::SemVer& version, std::string_view channel);  // built-in registry

// The version `channel` would reach: the Beta migration target on "beta"
// when there is one, otherwise the feed's version; kept only when its
// major.minor is at least the needed pair.
std::optional<base::SemVer> version_reaching(std::string_view channel, const std::optional<base::SemVer>& target,
                                       const std::optional<base::SemVer>& fallback, std::uint64_t major,
                                       std::uint64_t minor);

// Whether the account may choose `channel`: "stable" and "beta" always,
// "nightly" with the Nightly grant; and the registry gives it updates.
bool selectable(const nlohmann::ordered_json& registry, std::string_view channel, bool nightly_granted);

// The stored selection (when still selectable), then "stable", "beta",
// "nightly", keeping the selectable ones, each once.
std::vector<std::string> channels_to_try(const nlohmann::ordered_json& registry, const std::optional<std::string>& stored,
                                         bool nightly_granted);

// `channels_to_try` with the account's current Nightly grant and the
// selection stored in the managed update state (none when its lock is
// unusable).
std::vector<std::string> permitted_channels(const shell::AppHandle& app);

// The account's Nightly grant as it stands (not granted while unconfirmed).
bool nightly_granted(const shell::AppHandle& app);

}  // namespace wynd::updater
