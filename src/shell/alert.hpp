#pragma once
// Modal alerts with buttons.

#include <cstddef>
#include <string>
#include <vector>

namespace wynd::shell {

struct AlertRequest {
    std::string message;               // bold title
    std::string detail;                // informative text
    std::vector<std::string> buttons;  // in order; with two or more, the last answers Escape
    bool bring_forward = false;        // activate the application first
};

// The index of the chosen button, or the number of buttons when the alert
// ended without a button (dismissed).
using AlertAnswer = std::size_t;

}  // namespace wynd::shell
