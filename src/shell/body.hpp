#pragma once
// What travels across the invoke bridge and page channels: a JSON value or
// raw bytes, kept exactly as sent.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd::shell {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A payload, a reply or a channel message: JSON or raw bytes.
using Body = std::variant<Json, Bytes>;

inline bool is_bytes(const Body& body) { return std::holds_alternative<Bytes>(body); }

// Bytes from text and back, for callers that hold bytes in a std::string.
// Copied as one block: converting char by char costs a loop per byte.
inline Bytes to_bytes(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return Bytes(data, data + text.size());
}
inline std::string to_string(const Bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace wynd::shell
