#pragma once
// The body of the remote interface's `notification_post`, as the page's
// bridge frames it: the notification's JSON and its picture in one byte
// string.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "runtime/notification.hpp"

namespace wynd::notifications::experimental_ui {

// The framed body: N as 4 big-endian bytes, N bytes of the notification's
// JSON, then the picture (none when nothing follows).
struct Unpacked {
    Notification notification;
    std::optional<std::vector<std::uint8_t>> picture;
};
Result<Unpacked> unpack(std::span<const std::uint8_t> body);

}  // namespace wynd::notifications::experimental_ui
