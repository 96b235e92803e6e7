#pragma once
// Pictures of observed windows for the runtime.
//
// Until capture is built every picture fails with "unavailable". A test
// sets what the capture answers with `set_capture`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_windows/target.hpp"

namespace wynd::environment_capture {

enum class Failure {
    unavailable,
    permission_denied,
    source_changed,
    window_closed,
    target_changed,
    cancelled,
    timed_out,
    oversized,
    failed,
};

// "unavailable", "permission_denied", …
std::string_view name(Failure failure);

struct Picture {
    std::string jpeg;  // the JPEG bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

using Taken = std::expected<Picture, Failure>;
using Capture = std::function<Taken(const app_windows::Target&, std::uint32_t max_side)>;

// Blocking (the blocking pool): the window's picture, its larger side at
// most `max_side` pixels.
Taken picture(const app_windows::Target& target, std::uint32_t max_side);

// Replaces what `picture` does; an empty function restores the default.
// For tests.
void set_capture(Capture capture);

}  // namespace wynd::environment_capture
