#include "skin/switcher.hpp"

#include "displays/displays.hpp"
#include "shell/app.hpp"
#include "update_enforcement/enforcement.hpp"

namespace wynd::skin {

bool has_user_window(const shell::AppHandle& app) {
    for (const auto& label : app.window_labels()) {
        if (label != "wynd-keepalive") return true;
    }
    return false;
}

bool launch(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app) || TRANSITIONING.load()) return false;
    return open_default_ui(app).has_value();
}

void notify_saved_failure(const shell::AppHandle&) {}

Status open_default_ui(const shell::AppHandle& app) {
    if (update_enforcement::is_blocked(app)) return base::fail("An update is required to continue using Wynd.");
    return displays::reconcile_frames(app);
}

}  // namespace wynd::skin
