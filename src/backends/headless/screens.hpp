#pragma once
// The headless desktop's screens: a list that tests and the control socket
// set ({"op":"set_screens"}) and read ({"op":"screens"}); setting it tells
// the application, as a screen change would. No screens until one is set.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/screens.hpp"

namespace wynd::headless {

class HeadlessScreens final : public platform::Screens {
public:
    std::vector<platform::Screen> list() const override;
    void on_change(std::function<void()> handler) override;

    // Replaces the screens (primary first) and runs the change handler. Main
    // thread.
    void set(std::vector<platform::Screen> screens);
    // The top of the primary screen in the system's space (0 without one):
    // global y = top - system y - height.
    double primary_top() const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::Screen> screens_;
    std::function<void()> handler_;
};

}  // namespace wynd::headless
