#pragma once
// Another installed copy of the application that can open the projects a
// newer version saved (the relaunch into it is relaunch::switch_to).
//
// This desktop's application list: the `.app` bundles directly in
// ~/Applications (in name order), then the bundles of running copies of this
// user session that are not listed yet; each counts when its Info.plist
// carries the saving channel's bundle identifier.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/refusal.hpp"

namespace wynd::newer_store {

// The application bundles with `identifier`, in the order described above.
std::vector<std::filesystem::path> applications_with_identifier(const std::string& identifier);

// The first of `candidates` that can open the projects: made canonical (kept
// as given when that fails), with a semantic CFBundleShortVersionString, not
// this copy's own bundle (`own_bundle`, counted only when it ends in ".app"),
// of the saving channel (worked out from the version's pre-release, "stable"
// without one; any channel when the saving channel is `dev`), and not lower
// than the saving version. None without `savedBy` or when its version is not
// a semantic version.
std::optional<std::filesystem::path> pick_other_copy(const Refusal& refusal,
                                                     const std::vector<std::filesystem::path>& candidates,
                                                     const std::optional<std::filesystem::path>& own_bundle);

// The other copy for `refusal`: the saving channel's bundle identifier from
// the release-channel registry, this desktop's application list and this
// copy's running bundle. None when the channel has no identifier.
std::optional<std::filesystem::path> other_copy(const Refusal& refusal);

}  // namespace wynd::newer_store
