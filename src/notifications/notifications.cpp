#include "notifications/notifications.hpp"

#include <filesystem>

#include "channel_startup/running_copies.hpp"
#include "shell/app.hpp"

namespace wynd::notifications {

Handle Notifications::register_consumer(const std::string& name) {
    auto table = consumers.lock();
    if (!table) return std::make_shared<Consumer>(Consumer{name});
    auto& slot = (**table)[name];
    if (!slot) slot = std::make_shared<Consumer>(Consumer{name});
    return slot;
}

namespace platform {
Status install(const shell::AppHandle&) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !channel_startup::bundle_of_executable(exe.string())) {
        return base::fail("Wynd is not running from an application bundle.");
    }
    return base::ok();
}
}  // namespace platform

namespace experimental_ui {
void install(const shell::AppHandle& app) {
    if (auto* table = app.try_state<Notifications>()) table->register_consumer("experimental-ui");
}
}  // namespace experimental_ui

}  // namespace wynd::notifications
