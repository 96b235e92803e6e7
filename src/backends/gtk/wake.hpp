#pragma once
// Wakes from sleep: logind's PrepareForSleep on the system bus, else the
// clocks (wake.cpp).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/wake.hpp"

namespace wynd::gtk {

// Sleeps noticed by the clocks (wake.cpp): CLOCK_BOOTTIME goes on counting
// while the computer sleeps and CLOCK_MONOTONIC does not, so the amount by
// which the first runs ahead of the second grows only across a suspend.
class SleepGap {
public:
    // How far CLOCK_BOOTTIME runs ahead of CLOCK_MONOTONIC now.
    using Source = std::function<std::chrono::nanoseconds()>;
    // A growth of more than this between two looks is a sleep.
    static constexpr std::chrono::seconds THRESHOLD{2};

    // Takes the first reading: a sleep before it is not reported.
    explicit SleepGap(Source source = system_gap);
    // Whether the computer slept since the last look.
    bool slept();

    static std::chrono::nanoseconds system_gap();

private:
    Source source_;
    std::chrono::nanoseconds last_;
};

// Wakes from sleep (wake.cpp): logind's, on the system bus; where no logind
// is there to tell, the clocks' (SleepGap, read every few seconds).
struct WakeOptions {
    // The system bus; none: DBUS_SYSTEM_BUS_ADDRESS, else the standard
    // socket, when the first listener is added.
    std::optional<std::string> bus_address;
};
std::unique_ptr<platform::Wake> make_wake(WakeOptions options = {});
// After a listener was added: waits until the facility's thread has tried
// its connection, and answers whether it subscribed. For tests.
bool wake_listening(platform::Wake& wake);

}  // namespace wynd::gtk
