#include "app/startup_alert/launch_progress.hpp"

#include <utility>

namespace wynd::startup_alert {

LaunchProgress::LaunchProgress(base::Clock& clock, TurnLoop turn_loop)
    : clock_(clock), turn_loop_(std::move(turn_loop)), began_(clock.now()) {}

void LaunchProgress::update(bool updating) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - began_);
    if (waited < kPanelDelay) return;
    if (!panel_) panel_.emplace(LaunchPanel::show());
    panel_->apply_mode(updating);
    if (turn_loop_) turn_loop_(std::chrono::milliseconds(1));
}

namespace {

// The main thread's slot. Its operations never call one another, so the slot
// is never borrowed twice.
std::optional<LaunchPanel>& slot() {
    static std::optional<LaunchPanel> panel;
    return panel;
}

}  // namespace

void update_launch_progress(bool updating) {
    auto& panel = slot();
    if (!panel) panel.emplace(LaunchPanel::show());
    panel->apply_mode(updating);
}

void show_update_progress() {
    auto& panel = slot();
    if (!panel) panel.emplace(LaunchPanel::show());
    panel->show_download();
}

void dismiss_launch_progress() { slot().reset(); }

const LaunchPanel* parallel_panel() {
    auto& panel = slot();
    return panel ? &*panel : nullptr;
}

}  // namespace wynd::startup_alert
