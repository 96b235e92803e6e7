#pragma once
// The pointer facility: where the mouse is, in the system's space (origin at
// the bottom-left corner of the primary screen, y upward), and which buttons
// are held (bit 0 left, bit 1 right, bit 2 middle).
//
// The desktop the application runs on provides it (shell::Backend::pointer).

#include <cstdint>

#include "base/error.hpp"

namespace wynd::platform {

struct PointerState {
    double x = 0;
    double y = 0;
    std::uint64_t buttons = 0;
    friend bool operator==(const PointerState&, const PointerState&) = default;
};

class Pointer {
public:
    virtual ~Pointer() = default;
    // Main thread. Fails with the desktop's sentence when it cannot tell.
    virtual Result<PointerState> read() const = 0;
};

}  // namespace wynd::platform
