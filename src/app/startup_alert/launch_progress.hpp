#pragma once
// The two owners of the launch panel:
//   - LaunchProgress, owned by the blocking boot inside setup, shows the panel
//     only once 5 whole seconds have passed since the wait began;
//   - PARALLEL_PANEL, the main thread's slot used by the parallel boot waiter
//     and the newer-store flow, shows it at once when asked.
// Main thread only.

#include <chrono>
#include <functional>
#include <optional>

#include "app/startup_alert/launch_panel.hpp"
#include "base/clock.hpp"

namespace wynd::startup_alert {

// How long a boot may take before the panel appears.
inline constexpr std::chrono::seconds kPanelDelay{5};

// Turns the main run loop for about the given time, so the panel draws and
// system events are served while the caller keeps the main thread.
using TurnLoop = std::function<void(std::chrono::milliseconds)>;

class LaunchProgress {
public:
    // The wait begins now, on `clock`.
    LaunchProgress(base::Clock& clock, TurnLoop turn_loop);

    // After every poll: nothing during the first 5 whole seconds; afterwards
    // shows the panel (once), applies the title and label rule and turns the
    // loop for 1 ms.
    void update(bool updating);

    // Orders the panel out now (also done when this is destroyed).
    void close() { panel_.reset(); }

    bool shown() const { return panel_.has_value(); }
    const LaunchPanel* panel() const { return panel_ ? &*panel_ : nullptr; }

private:
    base::Clock& clock_;
    TurnLoop turn_loop_;
    base::Clock::time_point began_;
    std::optional<LaunchPanel> panel_;
};

// PARALLEL_PANEL operations (one panel at most in the slot).
void update_launch_progress(bool updating);  // show when empty, then apply the rule
void show_update_progress();                 // show when empty, then the download texts
void dismiss_launch_progress();              // empty the slot; harmless when empty
// The panel in the slot, for tests.
const LaunchPanel* parallel_panel();

}  // namespace wynd::startup_alert
