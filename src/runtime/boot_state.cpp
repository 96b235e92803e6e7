#include "runtime/boot_state.hpp"

#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd {

bool defer_window_show(const shell::AppHandle& app, bool focus) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return false;
    auto record = desktop->boot.lock();
    if (!record || !(*record)->starting) return false;
    const bool focused = focus || (*record)->window_show_deferred.value_or(false);
    (*record)->window_show_deferred = focused;
    return true;
}

bool defer_overlay_focus(const shell::AppHandle& app) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return false;
    auto record = desktop->boot.lock();
    if (!record || !(*record)->starting) return false;
    (*record)->overlay_focus_deferred = true;
    return true;
}

bool has_deferred_activate_app(const shell::AppHandle& app) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return false;
    auto record = desktop->boot.lock();
    return record && (*record)->starting && (*record)->activation_deferred;
}

void cancel_deferred_overlay_activation(const shell::AppHandle& app) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return;
    if (auto record = desktop->boot.lock()) {
        (*record)->overlay_focus_deferred = false;
        (*record)->activation_deferred = false;
    }
}

void cancel_deferred_window_show(const shell::AppHandle& app) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return;
    if (auto record = desktop->boot.lock()) (*record)->window_show_deferred.reset();
}

}  // namespace wynd
