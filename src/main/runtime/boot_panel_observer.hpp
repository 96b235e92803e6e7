#pragma once
// The start-up progress observer of the boot waiter thread: after 5 s of
// waiting it asks for the launch progress panel, in its upgrading or starting
// form, and asks again whenever the form changes.
#include <functional>

#include "base/clock.hpp"

namespace wynd {

class BootPanelObserver {
public:
    enum class Panel { not_shown, upgrading, starting };

    // `request_panel(upgrading)` posts the panel request to the main thread.
    // Time is measured from construction, on `clock`.
    explicit BootPanelObserver(std::function<void(bool upgrading)> request_panel,
                               base::Clock& clock = base::default_clock());

    // The progress observer: call with the upgrading flag.
    void operator()(bool upgrading);

    // Whether the panel was ever asked for.
    bool ever_shown() const { return panel_ != Panel::not_shown; }
    Panel panel() const { return panel_; }

private:
    std::function<void(bool)> request_panel_;
    base::Clock& clock_;
    base::Clock::time_point began_;
    Panel panel_ = Panel::not_shown;
};

}  // namespace wynd
