// The headless desktop's About window and its control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/about_window.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

bool HeadlessAboutWindow::built() const {
    std::lock_guard lock(mutex_);
    return state_.has_value();
}

Status HeadlessAboutWindow::build(const platform::AboutDescription& description,
                                  std::function<void(platform::AboutButton)> pressed) {
    std::lock_guard lock(mutex_);
    const int builds = state_ ? state_->builds : 0;
    state_ = AboutState{description, description.copy, false, builds + 1, 0};
    pressed_ = std::move(pressed);
    return base::ok();
}

void HeadlessAboutWindow::raise() {
    std::lock_guard lock(mutex_);
    if (!state_) return;
    state_->shown = true;
    ++state_->raises;
}

void HeadlessAboutWindow::set_copy_title(const std::string& title) {
    std::lock_guard lock(mutex_);
    if (state_) state_->copy_title = title;
}

std::optional<AboutState> HeadlessAboutWindow::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Status HeadlessAboutWindow::press(platform::AboutButton button) {
    std::function<void(platform::AboutButton)> pressed;
    {
        std::lock_guard lock(mutex_);
        if (!state_ || !state_->shown) return base::fail("The About window is not on screen.");
        pressed = pressed_;
    }
    if (pressed) pressed(button);
    return base::ok();
}

void HeadlessAboutWindow::close() {
    std::lock_guard lock(mutex_);
    if (state_) state_->shown = false;
}

namespace control {
namespace {

std::string about(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        auto state = desktop.about_window().state();
        if (!state) return ok(nullptr);
        return ok(Json{{"title", state->description.title},
                       {"name", state->description.name},
                       {"versionLine", state->description.version_line},
                       {"copyTitle", state->copy_title},
                       {"shown", state->shown},
                       {"builds", state->builds},
                       {"raises", state->raises}});
    });
}

std::string about_press(HeadlessDesktop& desktop, const Json& request) {
    auto button = text(request, "button");
    platform::AboutButton which;
    if (button == "terms") which = platform::AboutButton::terms;
    else if (button == "acknowledgements") which = platform::AboutButton::acknowledgements;
    else if (button == "copy") which = platform::AboutButton::copy;
    else return err("about_press needs \"button\": \"terms\", \"acknowledgements\" or \"copy\".");
    return after_earlier_actions(desktop, [&] {
        auto pressed = desktop.about_window().press(which);
        return pressed ? ok(true) : err(pressed.error());
    });
}

constexpr Operation kAboutOperations[] = {
    {"about", about},
    {"about_press", about_press},
};

}  // namespace

std::span<const Operation> about_operations() { return kAboutOperations; }

}  // namespace control
}  // namespace wynd::headless
