#pragma once
// The headless desktop's wake from sleep: a test, or the control socket
// ({"op":"wake"}), says the computer woke, and every listener hears it on
// that caller's thread.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/wake.hpp"

namespace wynd::headless {

class HeadlessWake final : public platform::Wake {
public:
    // Any thread.
    void observe(std::function<void()> listener) override;

    // The computer woke: calls every listener, in the order they were added,
    // on the calling thread. Any thread.
    void wake();

    // How many listeners there are. Any thread.
    std::size_t listeners() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace wynd::headless
