#pragma once
// First-window steps asked for while the boot was unsettled, replayed in a
// fixed order once it settles.

#include <string>
#include <vector>

namespace wynd {

// A main-window show recorded during the boot.
enum class DeferredShow { none, without_focus, with_focus };

struct DeferredAction {
    enum class Kind { show_window, focus_overlay, activate_app };
    Kind kind;
    bool focus = false;  // for show_window

    static DeferredAction show_window(bool focus) { return {Kind::show_window, focus}; }
    static DeferredAction focus_overlay() { return {Kind::focus_overlay, false}; }
    static DeferredAction activate_app() { return {Kind::activate_app, false}; }
    friend bool operator==(const DeferredAction&, const DeferredAction&) = default;
};

// The three deferred values `Desktop::finish_boot` hands back.
struct DeferredSteps {
    DeferredShow show = DeferredShow::none;
    bool overlay_focus = false;
    bool activate = false;
};

// The ordered list (at most two steps) for the deferred values and the render
// frames' visibility. A deferred activation turns an unfocused show into a
// focused one unless an overlay focus was recorded.
std::vector<DeferredAction> deferred_action_list(const DeferredSteps& steps, bool frames_visible);

// A recorded show: with focus wins over without; never downgraded.
DeferredShow merge_show(DeferredShow recorded, bool focus);

std::string to_string(const DeferredAction& action);

}  // namespace wynd
