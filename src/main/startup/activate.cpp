#include "main/startup/activate.hpp"

#include "app/relaunch/pending_focus.hpp"
#include "overlay/displays/displays.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd {

void bring_app_forward(const shell::AppHandle& app) {
    if (newer_store::in_refused_state()) return;
    if (update_enforcement::is_blocked(app)) {
        (void)update_enforcement::show_recovery(app);
        return;
    }
    if (updater::HIDDEN_FOR_INSTALL.load()) {
        (void)app.hide_application();
        return;
    }
    if (auto* desktop = desktop_of(app)) {
        bool deferred = false;
        if (auto record = desktop->boot.lock(); record && (*record)->starting) {
            (*record)->activation_deferred = true;
            deferred = true;
        }  // the boot lock is released before the frames are touched
        if (deferred) {
            (void)displays::visibility::set_visible(app, true);
            return;
        }
    }
    relaunch::PENDING_FOCUS.store(false);
    (void)app.show_application();
    (void)displays::visibility::set_visible(app, true);
    auto target = app.get_webview_window("overlay");
    if (!target) target = app.get_webview_window("main");
    if (target) {
        (void)target->eval("window.dispatchEvent(new Event('wynd:return-to-app'));");
        (void)target->unminimize();
        (void)target->set_focus();
    }
    // The desktop's own activation ignores other applications; the shell
    // does it as part of showing the application on the main thread.
}

}  // namespace wynd
