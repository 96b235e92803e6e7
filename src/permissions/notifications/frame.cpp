#include "permissions/notifications/frame.hpp"

#include <string>
#include <string_view>

namespace wynd::notifications::experimental_ui {
namespace {

constexpr std::string_view FRAMING = "The notification must be sent as the bridge frames it.";

}  // namespace

Result<Unpacked> unpack(std::span<const std::uint8_t> body) {
    if (body.size() < 4) return base::fail(std::string(FRAMING));
    std::uint64_t length = (std::uint64_t(body[0]) << 24) | (std::uint64_t(body[1]) << 16) |
                           (std::uint64_t(body[2]) << 8) | std::uint64_t(body[3]);
    if (std::uint64_t(body.size()) < 4 + length) return base::fail(std::string(FRAMING));
    std::string_view json(reinterpret_cast<const char*>(body.data() + 4), static_cast<std::size_t>(length));
    auto notification = read(json);
    if (!notification) return base::fail("The notification is not as the bridge sends it: " + notification.error());
    Unpacked out{std::move(*notification), std::nullopt};
    auto rest = body.subspan(4 + static_cast<std::size_t>(length));
    if (!rest.empty()) out.picture.emplace(rest.begin(), rest.end());
    return out;
}

}  // namespace wynd::notifications::experimental_ui
