#include "app/startup_alert/launch_panel.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace wynd::startup_alert {
namespace {

// What is on screen, kept as copies so that any thread may read it.
struct Screen {
    std::mutex mutex;
    PanelViewFactory factory;
    std::map<unsigned, PanelState> shown;  // by panel id, in order of showing
    unsigned total = 0;
};

// Never destroyed: panels held by other statics may close during exit.
Screen& screen() {
    static Screen* instance = new Screen;
    return *instance;
}

}  // namespace

void set_panel_view_factory(PanelViewFactory factory) {
    std::lock_guard lock(screen().mutex);
    screen().factory = std::move(factory);
}

LaunchPanel LaunchPanel::show() {
    const PanelState initial{kOpeningTitle, kPreparingLabel, true};
    PanelViewFactory factory;
    unsigned id = 0;
    {
        std::lock_guard lock(screen().mutex);
        factory = screen().factory;
        id = ++screen().total;
        screen().shown.emplace(id, initial);
    }
    return LaunchPanel(id, factory ? factory(initial) : nullptr);
}

LaunchPanel::LaunchPanel(unsigned id, std::unique_ptr<PanelView> view)
    : id_(id), state_{kOpeningTitle, kPreparingLabel, true}, view_(std::move(view)) {}

LaunchPanel::LaunchPanel(LaunchPanel&& other) noexcept
    : id_(std::exchange(other.id_, 0)), state_(std::move(other.state_)), view_(std::move(other.view_)) {}

LaunchPanel& LaunchPanel::operator=(LaunchPanel&& other) noexcept {
    if (this != &other) {
        withdraw();
        id_ = std::exchange(other.id_, 0);
        state_ = std::move(other.state_);
        view_ = std::move(other.view_);
    }
    return *this;
}

LaunchPanel::~LaunchPanel() { withdraw(); }

void LaunchPanel::withdraw() {
    if (view_) view_->close();
    view_.reset();
    if (id_ == 0) return;
    std::lock_guard lock(screen().mutex);
    screen().shown.erase(std::exchange(id_, 0));
}

void LaunchPanel::publish() {
    if (view_) view_->update(state_);
    std::lock_guard lock(screen().mutex);
    if (auto it = screen().shown.find(id_); it != screen().shown.end()) it->second = state_;
}

void LaunchPanel::apply_mode(bool updating) {
    if (updating != state_.label_hidden) return;
    state_.title = updating ? kUpdatingTitle : kOpeningTitle;
    state_.label_hidden = !updating;
    publish();
}

void LaunchPanel::show_download() {
    state_.title = kUpdatingTitle;
    state_.label = kDownloadingLabel;
    state_.label_hidden = false;
    publish();
}

std::vector<PanelState> panels_on_screen() {
    std::lock_guard lock(screen().mutex);
    std::vector<PanelState> states;
    for (const auto& [id, state] : screen().shown) states.push_back(state);
    return states;
}

unsigned panels_shown_total() {
    std::lock_guard lock(screen().mutex);
    return screen().total;
}

}  // namespace wynd::startup_alert
