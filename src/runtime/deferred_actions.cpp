#include "runtime/deferred_actions.hpp"

namespace wynd {

std::vector<DeferredAction> deferred_action_list(const DeferredSteps& steps, bool frames_visible) {
    const bool a = frames_visible && steps.activate;
    const bool o = frames_visible && steps.overlay_focus;
    switch (steps.show) {
    case DeferredShow::none:
        if (a) return {DeferredAction::activate_app()};
        if (o) return {DeferredAction::focus_overlay()};
        return {};
    case DeferredShow::with_focus:
        if (a) return {DeferredAction::activate_app(), DeferredAction::show_window(true)};
        if (o) return {DeferredAction::focus_overlay(), DeferredAction::show_window(true)};
        return {DeferredAction::show_window(true)};
    case DeferredShow::without_focus:
        // The recorded overlay focus itself decides the form, not O.
        if (steps.overlay_focus) {
            if (a) return {DeferredAction::show_window(false), DeferredAction::activate_app()};
            if (o) return {DeferredAction::show_window(false), DeferredAction::focus_overlay()};
            return {DeferredAction::show_window(false)};
        }
        if (a) return {DeferredAction::activate_app(), DeferredAction::show_window(true)};
        return {DeferredAction::show_window(false)};
    }
    return {};
}

DeferredShow merge_show(DeferredShow recorded, bool focus) {
    if (focus || recorded == DeferredShow::with_focus) return DeferredShow::with_focus;
    return DeferredShow::without_focus;
}

std::string to_string(const DeferredAction& action) {
    switch (action.kind) {
    case DeferredAction::Kind::show_window:
        return action.focus ? "ShowWindow(focus)" : "ShowWindow(no focus)";
    case DeferredAction::Kind::focus_overlay:
        return "FocusOverlay";
    case DeferredAction::Kind::activate_app:
        return "ActivateApp";
    }
    return "?";
}

}  // namespace wynd
