#pragma once
// The pointer facility: where the mouse is, in the system's space (origin at
// the bottom-left corner of the primary screen, y upward), and which buttons
// are held (bit 0 left, bit 1 right, bit 2 middle).
//
// The desktop the application runs on provides it (shell::Facilities::pointer).

#include <cstdint>
#include <memory>

#include "base/error.hpp"

namespace wynd::platform {

struct PointerState {
    double x = 0;
    double y = 0;
    std::uint64_t buttons = 0;
    friend bool operator==(const PointerState&, const PointerState&) = default;
};

// A pointer source of its own for one background thread: opened once, then
// read only on that thread, so it never touches the main thread's
// connection to the desktop.
class PointerSampler {
public:
    virtual ~PointerSampler() = default;
    // Fails with the desktop's sentence when it cannot tell.
    virtual Result<PointerState> read() = 0;
};

class Pointer {
public:
    virtual ~Pointer() = default;
    // Main thread. Fails with the desktop's sentence when it cannot tell.
    virtual Result<PointerState> read() const = 0;
    // Main thread. A source for a background thread, or the desktop's
    // sentence when none can be opened.
    virtual Result<std::unique_ptr<PointerSampler>> open_sampler() = 0;
};

}  // namespace wynd::platform
