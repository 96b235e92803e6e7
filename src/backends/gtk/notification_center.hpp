#pragma once
// The freedesktop notification service on the session bus
// (notification_center.cpp).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/notification_center.hpp"

namespace wynd::gtk {

// The session bus the environment names, without starting one: the
// variable, else the user's runtime socket (notification_center.cpp). Any
// thread.
std::optional<std::string> session_address();

// The freedesktop notification service over D-Bus (notification_center.cpp).
struct NotificationCenterOptions {
    // The bus the service is on; none: the session bus the environment
    // names when the centre is first used.
    std::optional<std::string> bus_address;
    // A call unanswered this long ends its wait unanswered.
    std::chrono::milliseconds call_timeout{10000};
};
std::unique_ptr<platform::NotificationCenter> make_notification_center(NotificationCenterOptions options = {});

}  // namespace wynd::gtk
