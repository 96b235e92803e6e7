#include "environment_capture/picture.hpp"

#include <mutex>

namespace wynd::environment_capture {

namespace {
std::mutex capture_mutex;
Capture installed_capture;
}  // namespace

std::string_view name(Failure failure) {
    switch (failure) {
        case Failure::unavailable: return "unavailable";
        case Failure::permission_denied: return "permission_denied";
        case Failure::source_changed: return "source_changed";
        case Failure::window_closed: return "window_closed";
        case Failure::target_changed: return "target_changed";
        case Failure::cancelled: return "cancelled";
        case Failure::timed_out: return "timed_out";
        case Failure::oversized: return "oversized";
        case Failure::failed: return "failed";
    }
    return "failed";
}

Taken picture(const app_windows::Target& target, std::uint32_t max_side) {
    Capture capture;
    {
        std::lock_guard lock(capture_mutex);
        capture = installed_capture;
    }
    if (capture) return capture(target, max_side);
    return std::unexpected(Failure::unavailable);
}

void set_capture(Capture capture) {
    std::lock_guard lock(capture_mutex);
    installed_capture = std::move(capture);
}

}  // namespace wynd::environment_capture
