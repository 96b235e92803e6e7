#pragma once
// What the application core uses of the updater: whether this build receives
// updates, the update state, the hidden-for-install flag and the
// install-on-quit step.

#include <atomic>
#include <string>

#include "base/error.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// Set while the windows are hidden for an installation.
inline std::atomic<bool> HIDDEN_FOR_INSTALL{false};

// `enabled(Environment::built_in())`: whether the running channel ("stable"
// when the registry lists the build's channel, else "dev") has an `updates`
// object in the built-in registry.
bool enabled();

// Installs the staged update at quit or restart, after the runtime was
// stopped: only while it is still the offered version, and not a version
// whose install request the user withdrew (unless blocked). The staged
// archive is taken out of the update state first. Requirement, policy,
// verification and replacement errors are reported as version failures
// and returned.
Status install_downloaded(const shell::AppHandle& app);

}  // namespace wynd::updater
