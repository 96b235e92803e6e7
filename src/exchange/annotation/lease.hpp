#pragma once
// The right to run one screen capture at a time, process-wide.

#include <atomic>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace wynd::annotation {

// True while a capture holds its lease.
extern std::atomic<bool> CAPTURING;

class CaptureLease {
public:
    // A lease, or "A screenshot is already being captured." while another
    // is held.
    static Result<CaptureLease> acquire();

    CaptureLease(CaptureLease&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    CaptureLease& operator=(CaptureLease&&) = delete;
    CaptureLease(const CaptureLease&) = delete;
    ~CaptureLease() { release(); }

    void release();

private:
    CaptureLease() = default;
    bool held_ = true;
};

}  // namespace wynd::annotation
