#include "main/runtime/boot_panel_observer.hpp"

namespace wynd {

namespace {
constexpr auto PANEL_AFTER = std::chrono::seconds(5);
}

BootPanelObserver::BootPanelObserver(std::function<void(bool upgrading)> request_panel, base::Clock& clock)
    : request_panel_(std::move(request_panel)), clock_(clock), began_(clock.now()) {}

void BootPanelObserver::operator()(bool upgrading) {
    if (clock_.now() - began_ < PANEL_AFTER) return;
    Panel wanted = upgrading ? Panel::upgrading : Panel::starting;
    if (panel_ == wanted) return;
    panel_ = wanted;
    if (request_panel_) request_panel_(upgrading);
}

}  // namespace wynd
