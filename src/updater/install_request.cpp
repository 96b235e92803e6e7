#include "updater/install_request.hpp"

#include "update_enforcement/enforcement.hpp"

namespace wynd::updater {

Status request_current_install(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    return base::fail("No Wynd update is ready to install.");
}

Status cancel_update_install(const shell::AppHandle&) { return base::fail("No Wynd update is waiting to install."); }

}  // namespace wynd::updater
