#pragma once
// The headless desktop's theme: the application's choice and the desktop's
// own dark setting (which a test flips, also through the control socket,
// {"op":"theme","systemDark":true}). A change of the appearance in effect
// is told on the main thread, once per change.

#include <functional>
#include <mutex>

#include "platform/theme.hpp"

namespace wynd::headless {

class HeadlessDesktop;

class HeadlessTheme final : public platform::Theme {
public:
    explicit HeadlessTheme(HeadlessDesktop& desktop) : desktop_(desktop) {}

    void choose(platform::ThemeChoice choice) override;
    bool dark() const override;
    void on_change(std::function<void()> handler) override;

    // The desktop's own setting (any thread).
    void set_system_dark(bool dark);
    platform::ThemeChoice choice() const;

private:
    // Tells the handler on the main thread when the effect changed.
    void changed(bool was_dark);

    HeadlessDesktop& desktop_;
    mutable std::mutex mutex_;
    platform::ThemeChoice choice_ = platform::ThemeChoice::system;
    bool system_dark_ = false;
    std::function<void()> handler_;
};

}  // namespace wynd::headless
