// Fuzzes a notification as the remote interface's page posts it: the framed
// body (length, JSON, picture) is unpacked, the notification read from its
// JSON and checked with its picture, and the picture's quick PNG check. The
// same bytes are also read as a notification's JSON alone and checked as a
// picture alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "permissions/notifications/frame.hpp"
#include "runtime/check_png.hpp"
#include "runtime/notification.hpp"

using namespace wynd;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_notification(const notifications::Notification& notification,
                        std::optional<std::span<const std::uint8_t>> picture) {
    if (!notifications::check(notification, picture)) return;
    check(!notification.id.empty());
    (void)notifications::code_points(notification.title);
    (void)notifications::code_points(notification.body);
    if (picture) check(dock::check_png(*picture, "The picture").has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto unpacked = notifications::experimental_ui::unpack(bytes)) {
        std::optional<std::span<const std::uint8_t>> picture;
        if (unpacked->picture) {
            check(!unpacked->picture->empty() && unpacked->picture->size() <= size);
            picture = std::span<const std::uint8_t>(*unpacked->picture);
        }
        check_notification(unpacked->notification, picture);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto notification = notifications::read(text)) check_notification(*notification, std::nullopt);
    if (auto png = dock::check_png(bytes, "The picture")) {
        check(png->width >= dock::PNG_MIN_SIDE && png->width <= dock::PNG_MAX_SIDE);
        check(png->height >= dock::PNG_MIN_SIDE && png->height <= dock::PNG_MAX_SIDE);
    }
    return 0;
}
