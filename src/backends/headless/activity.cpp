// The headless desktop's activity and its control socket operations (listed
// in control_protocol.cpp).

#include "backends/headless/activity.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/impl.hpp"

namespace wynd::headless {

Result<bool> HeadlessActivity::window_minimized(std::string_view label) const {
    auto window = desktop_.window(label);
    if (!window) return base::fail("The window " + std::string(label) + " does not exist.");
    return window->minimized;
}

void HeadlessDesktop::set_application_active(bool active) {
    post([this, active] {
        std::vector<std::string> blurred;
        if (!active) {
            std::lock_guard lock(impl_->mutex);
            for (auto& [name, window] : impl_->windows)
                if (window.focused) {
                    window.focused = false;
                    blurred.push_back(name);
                }
        }
        bool changed = activity_.exchange_active(active);
        for (auto& name : blurred) impl_->host->on_window_event({name, shell::Focused{false}});
        if (changed && impl_->host) impl_->host->on_application_active(active);
    });
}

Status HeadlessDesktop::set_window_minimized(std::string window_label, bool minimized) {
    if (!has_window(window_label)) return base::fail("The window " + window_label + " does not exist.");
    post([this, window_label, minimized] {
        bool changed = false, lost_focus = false;
        {
            std::lock_guard lock(impl_->mutex);
            auto found = impl_->windows.find(window_label);
            if (found == impl_->windows.end()) return;
            changed = found->second.minimized != minimized;
            found->second.minimized = minimized;
            if (minimized) {
                lost_focus = found->second.focused;
                found->second.focused = false;
            }
        }
        if (lost_focus) impl_->host->on_window_event({window_label, shell::Focused{false}});
        if (changed) {
            impl_->host->on_window_minimized(window_label, minimized);
            pane_views().windows_changed();
        }
    });
    return base::ok();
}

void HeadlessDesktop::activate_for_focus() {
    if (activity_.exchange_active(true) && impl_->host) impl_->host->on_application_active(true);
}

namespace control {
namespace {

// {"op":"activate","active":bool}
std::string activate(HeadlessDesktop& desktop, const Json& request) {
    auto found = request.find("active");
    if (found == request.end() || !found->is_boolean()) return err("\"active\" must be a boolean.");
    desktop.set_application_active(found->get<bool>());
    return after_earlier_actions(desktop, [] { return ok(nullptr); });
}

// {"op":"minimize","window":label,"minimized":bool}
std::string minimize(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto found = request.find("minimized");
    if (!label || found == request.end() || !found->is_boolean())
        return err("A request needs \"window\" and a boolean \"minimized\".");
    if (auto status = desktop.set_window_minimized(*label, found->get<bool>()); !status) return err(status.error());
    return after_earlier_actions(desktop, [] { return ok(nullptr); });
}

// {"op":"focus","window":label,"focused":bool}
std::string focus(HeadlessDesktop& desktop, const Json& request) {
    auto label = text(request, "window");
    auto found = request.find("focused");
    if (!label || found == request.end() || !found->is_boolean())
        return err("A request needs \"window\" and a boolean \"focused\".");
    if (auto status = desktop.user_focus(*label, found->get<bool>()); !status) return err(status.error());
    return after_earlier_actions(desktop, [] { return ok(nullptr); });
}

constexpr Operation kActivityOperations[] = {
    {"activate", activate},
    {"minimize", minimize},
    {"focus", focus},
};

}  // namespace

std::span<const Operation> activity_operations() { return kActivityOperations; }

}  // namespace control
}  // namespace wynd::headless
