// What a backend without its own activity, privacy or notification centre facility hands out: the
// facilities' defaults, one shared instance each (they keep no state).

#include "shell/backend.hpp"

namespace wynd::shell {

void Backend::evaluate_for_result(std::string_view, std::string, EvaluationDone done) {
    post([done = std::move(done)] { done(std::unexpected(EvaluationError{"This desktop cannot answer scripts.", false})); });
}

platform::AboutWindow& Backend::about_window() {
    static platform::AboutWindow without;
    return without;
}

platform::Menus& Backend::menus() {
    static platform::Menus without;
    return without;
}

platform::StatusItems& Backend::status_items() {
    static platform::StatusItems without;
    return without;
}

platform::GlobalShortcuts& Backend::global_shortcuts() {
    static platform::GlobalShortcuts without;
    return without;
}

platform::PreviewPanel& Backend::preview_panel() {
    static platform::PreviewPanel without;
    return without;
}

platform::ScreenCapture& Backend::screen_capture() {
    static platform::ScreenCapture without;
    return without;
}

platform::Drag& Backend::drag() {
    static platform::Drag without;
    return without;
}

platform::Theme& Backend::theme() {
    static platform::Theme without;
    return without;
}

platform::WindowList& Backend::window_list() {
    static platform::WindowList without;
    return without;
}

platform::Processes& Backend::processes() {
    static platform::Processes without;
    return without;
}

platform::Network& Backend::network() {
    static platform::Network without;
    return without;
}

platform::Activity& Backend::activity() {
    static platform::Activity without;
    return without;
}

platform::Dictation& Backend::dictation() {
    static platform::Dictation without;
    return without;
}

platform::Dock& Backend::dock() {
    static platform::Dock without;
    return without;
}

platform::Wake& Backend::wake() {
    static platform::Wake without;
    return without;
}

platform::Privacy& Backend::privacy() {
    static platform::Privacy without;
    return without;
}

platform::NotificationCenter& Backend::notification_center() {
    static platform::NotificationCenter without;
    return without;
}

}  // namespace wynd::shell
