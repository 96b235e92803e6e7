#pragma once
// The setup step: called once on the main thread when the loop is ready. It
// registers the application-wide states in a fixed order, chooses how the
// runtime starts (inside setup behind the launch panel when an update is
// required or a migration is pending, else in parallel with the interface),
// builds every web view's initialization script and installs the interface
// services.

#include <string>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

Status setup_app(shell::AppHandle& app);

// The interface services, in order; the first error ends it.
Status install_ui_services(const shell::AppHandle& app, const std::string& script);

// The Lantern initialization script on a start-up prefix: the shared
// bootstrap followed by the default interface's page bridges.
std::string lantern_script(const shell::AppHandle& app, const std::string& prefix);

}  // namespace wynd
