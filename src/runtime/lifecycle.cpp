#include "runtime/lifecycle.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "shell/app.hpp"

namespace wynd {

void request_quit(const shell::AppHandle& app) {
    try {
        std::thread([app] { quit(app); }).detach();
    } catch (const std::system_error&) {
        base::write_stderr("failed to spawn thread\n");
        std::abort();
    }
}

void quit(const shell::AppHandle& app) { app.state<Lifecycle>().quit(app); }

Result<shell::Json> schedule_restart(const shell::AppHandle& app) {
    return app.state<Lifecycle>().schedule_restart(app);
}

void restart_from_recovery(const shell::AppHandle& app) { app.state<Lifecycle>().restart_from_recovery(app); }

void activate_app(const shell::AppHandle& app) { app.state<Lifecycle>().activate(app); }

}  // namespace wynd
