#pragma once
// The application's activity, from the own toplevels' focus and GDK state
// (activity.cpp).

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/activity.hpp"

namespace wynd::gtk {

// The application's activity (activity.cpp): active while one of its own
// toplevels is, minimized from each window's GDK state. The main thread
// writes it from the windows' signals; any thread reads it.
class GtkActivity final : public platform::Activity {
public:
    bool application_active() const override;
    Result<bool> window_minimized(std::string_view label) const override;

    // Main thread.
    void track(const std::string& label);
    void forget(const std::string& label);
    // Answers whether the state changed.
    bool set_minimized(const std::string& label, bool minimized);
    bool exchange_active(bool active);

private:
    mutable std::mutex mutex_;
    std::map<std::string, bool, std::less<>> minimized_;
    bool active_ = false;
};

}  // namespace wynd::gtk
