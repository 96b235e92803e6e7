#include "app/startup_alert/desktop_panel.hpp"

#include <memory>
#include <utility>

#include "app/startup_alert/launch_panel.hpp"
#include "shell/backend.hpp"

namespace wynd::startup_alert {
namespace {

shell::ProgressPanelState to_desktop(const PanelState& state) {
    return shell::ProgressPanelState{state.title, state.label, state.label_hidden};
}

class DesktopPanelView final : public PanelView {
public:
    explicit DesktopPanelView(std::unique_ptr<shell::ProgressPanel> panel) : panel_(std::move(panel)) {}
    void update(const PanelState& state) override { panel_->update(to_desktop(state)); }
    void close() override { panel_->close(); }

private:
    std::unique_ptr<shell::ProgressPanel> panel_;
};

}  // namespace

void use_desktop_panels(const shell::AppHandle& app) {
    std::weak_ptr<shell::AppCore> weak = app.core();
    set_panel_view_factory([weak](const PanelState& state) -> std::unique_ptr<PanelView> {
        auto core = weak.lock();
        if (!core) return nullptr;
        auto panel = shell::AppHandle(core).backend().dialog_system().show_progress_panel(to_desktop(state));
        if (!panel) return nullptr;
        return std::make_unique<DesktopPanelView>(std::move(panel));
    });
}

}  // namespace wynd::startup_alert
