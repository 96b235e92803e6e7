#include "dispatch/bytes_of.hpp"

#include <string>

namespace wynd::ipc {

Result<shell::Bytes> bytes_of(const shell::Body& payload, std::string_view what) {
    if (const auto* raw = std::get_if<shell::Bytes>(&payload)) return *raw;
    const auto& json = std::get<shell::Json>(payload);
    auto refusal = [&] { return base::fail(std::string(what) + " must be sent as bytes."); };
    if (!json.is_array()) return refusal();
    shell::Bytes bytes;
    bytes.reserve(json.size());
    for (const auto& element : json) {
        // Unsigned and non-negative signed integers only; 1.0 or true are not bytes.
        if (element.is_number_unsigned()) {
            auto value = element.get<std::uint64_t>();
            if (value > 255) return refusal();
            bytes.push_back(static_cast<std::uint8_t>(value));
        } else if (element.is_number_integer()) {
            auto value = element.get<std::int64_t>();
            if (value < 0 || value > 255) return refusal();
            bytes.push_back(static_cast<std::uint8_t>(value));
        } else {
            return refusal();
        }
    }
    return bytes;
}

}  // namespace wynd::ipc
