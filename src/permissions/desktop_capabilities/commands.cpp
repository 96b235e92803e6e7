#include "permissions/desktop_capabilities/commands.hpp"

#include "interface/skin/own_page.hpp"
#include "runtime/lifecycle.hpp"
#include "updates/updater/install_request.hpp"

namespace wynd::desktop_capabilities {

Result<shell::Json> app_restart(const shell::AppHandle& app, const shell::WebviewWindow& caller) {
    if (auto allowed = skin::shell_or_page_url(app, caller); !allowed) return base::fail(allowed.error());
    return schedule_restart(app);
}

Result<shell::Json> update_install(const shell::AppHandle& app, const shell::WebviewWindow& caller) {
    if (auto own = skin::require_shell(app, caller); !own) return base::fail(own.error());
    if (auto requested = updater::request_current_install(app); !requested) return base::fail(requested.error());
    return shell::Json(nullptr);
}

Result<shell::Json> update_install_cancel(const shell::AppHandle& app, const shell::WebviewWindow& caller) {
    if (auto own = skin::require_shell(app, caller); !own) return base::fail(own.error());
    if (auto cancelled = updater::cancel_update_install(app); !cancelled) return base::fail(cancelled.error());
    return shell::Json(nullptr);
}

}  // namespace wynd::desktop_capabilities
