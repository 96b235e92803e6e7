#pragma once
// What the application core uses of the updater: whether this build receives
// updates, the update state, the hidden-for-install flag and the
// install-on-quit step.

#include <atomic>
#include <string>

#include "base/error.hpp"
#include "updater/updates.hpp"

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

// Installs a downloaded, verified update at quit or restart. Nothing is ever
// downloaded yet, so there is nothing to install.
Status install_downloaded(const shell::AppHandle& app);

}  // namespace wynd::updater
