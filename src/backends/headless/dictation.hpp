#pragma once
// The headless desktop's dictation: whether a responder takes the start of
// dictation is what a test sets, and every start sent is counted
// ({"op":"set_dictation"}, {"op":"dictation"} on the control socket).

#include <atomic>
#include <cstddef>

#include "platform/dictation.hpp"

namespace wynd::headless {

class HeadlessDictation final : public platform::Dictation {
public:
    bool start() override {
        sent_.fetch_add(1);
        return handled_.load();
    }

    // Whether a responder takes the next starts. Any thread.
    void set_handled(bool handled) { handled_.store(handled); }
    // How many starts were sent. Any thread.
    std::size_t sent() const { return sent_.load(); }

private:
    std::atomic<bool> handled_{false};
    std::atomic<std::size_t> sent_{0};
};

}  // namespace wynd::headless
