#pragma once
// The updater's page bridges: the pages' desktop bridge
// `window.__WYND_DESKTOP__` and the update members that the experimental
// interface's bridge merges into it. Both read the release-channel registry
// each time they are built.
#include <string>
#include <string_view>

namespace wynd::updater {

struct Environment;

// The script that defines `window.__WYND_DESKTOP__` for `installed_version`:
// the version (with `versionLabel` "DEV" when the registry has no "stable"
// channel), the release-grant and developer-menu members, the update members
// (`updates` says whether the build channel has updates) and the desktop
// members. It expects `window.__WYND_INVOKE__` to be defined before it.
std::string bootstrap(std::string_view installed_version);
std::string bootstrap(std::string_view installed_version, const Environment& environment);

// The script that merges the update members into `window.__WYND_DESKTOP__`,
// creating it when the page has none.
std::string experimental_bridge();
std::string experimental_bridge(const Environment& environment);

}  // namespace wynd::updater
