#pragma once
// Notification consumers by name, as the setup step registers them. Posting
// and the platform delegate are built with the notifications subsystem.

#include <map>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::notifications {

// One named consumer of notification actions.
struct Consumer {
    std::string name;
};
using Handle = std::shared_ptr<Consumer>;

struct Notifications {
    base::Guarded<std::map<std::string, Handle>> consumers;
    // Creates or reuses the consumer `name`.
    Handle register_consumer(const std::string& name);
};

namespace responses {
struct Responses {
    Handle handle;
};
}  // namespace responses

namespace platform {
// Registers the delegate and categories when running from an application
// bundle; otherwise the error says why notifications are off.
Status install(const shell::AppHandle& app);
}  // namespace platform

namespace experimental_ui {
// Registers the consumer that forwards actions to the remote interface.
void install(const shell::AppHandle& app);
}  // namespace experimental_ui

}  // namespace wynd::notifications
