// The GTK desktop's activity. X11 has no notion of an active application:
// the application counts as active while one of its own toplevels is the
// active window. Focus moving from one own window to another makes the first
// inactive before the second becomes active, so the answer is settled in an
// idle callback, after both signals: moving between own windows reports
// nothing. Minimized is GDK's iconified state of the window.

#include "backends/gtk/activity.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

bool GtkActivity::application_active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

Result<bool> GtkActivity::window_minimized(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = minimized_.find(label);
    if (found == minimized_.end()) return base::fail("The window " + std::string(label) + " does not exist.");
    return found->second;
}

void GtkActivity::track(const std::string& label) {
    std::lock_guard lock(mutex_);
    minimized_[label] = false;
}

void GtkActivity::forget(const std::string& label) {
    std::lock_guard lock(mutex_);
    minimized_.erase(label);
}

bool GtkActivity::set_minimized(const std::string& label, bool minimized) {
    std::lock_guard lock(mutex_);
    auto found = minimized_.find(label);
    if (found == minimized_.end() || found->second == minimized) return false;
    found->second = minimized;
    return true;
}

bool GtkActivity::exchange_active(bool active) {
    std::lock_guard lock(mutex_);
    bool changed = active_ != active;
    active_ = active;
    return changed;
}

namespace {

gboolean settle_activity(gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    impl->activity_source = 0;
    bool active = false;
    for (const auto& [label, entry] : impl->windows) active = active || entry->focused;
    if (impl->activity.exchange_active(active) && impl->host) impl->host->on_application_active(active);
    return G_SOURCE_REMOVE;
}

}  // namespace

void GtkDesktop::Impl::activity_may_change() {
    if (activity_source || ended) return;
    activity_source = g_idle_add(settle_activity, this);
}

void GtkDesktop::Impl::minimized_changed(const std::string& label, bool minimized) {
    if (activity.set_minimized(label, minimized) && host) host->on_window_minimized(label, minimized);
}

}  // namespace wynd::gtk
