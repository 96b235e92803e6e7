#pragma once
// The headless desktop's activity: whether the application is active, and
// each window's minimized state (kept with the window). Tests and the
// control socket change them through HeadlessDesktop::set_application_active
// and HeadlessDesktop::set_window_minimized ({"op":"activate"},
// {"op":"minimize"}); the changes reach the shell on the main thread.
//
// It behaves like the desktop it stands for: no window holds the focus
// while the application is inactive (deactivating takes the focus from
// every window; focusing a window activates the application), and a
// minimized window has no focus.

#include <atomic>

#include "platform/activity.hpp"

namespace wynd::headless {

class HeadlessDesktop;

class HeadlessActivity final : public platform::Activity {
public:
    explicit HeadlessActivity(const HeadlessDesktop& desktop) : desktop_(desktop) {}

    // Any thread.
    bool application_active() const override { return active_.load(); }
    Result<bool> window_minimized(std::string_view label) const override;

    // Main thread (the desktop's own changes): sets the flag; answers
    // whether it changed.
    bool exchange_active(bool active) { return active_.exchange(active) != active; }

private:
    const HeadlessDesktop& desktop_;
    std::atomic<bool> active_{true};
};

}  // namespace wynd::headless
