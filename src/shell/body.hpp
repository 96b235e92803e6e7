#pragma once
// What travels across the invoke bridge and page channels: a JSON value or
// raw bytes, kept exactly as sent.

#include <cstdint>
#include <string>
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
inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string to_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace wynd::shell
