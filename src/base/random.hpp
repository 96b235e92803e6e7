#pragma once
// Random bytes from the system's secure generator, version 4 UUIDs and
// RFC 3339 time stamps.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace wynd::base {

// `n` bytes from a cryptographically secure generator.
std::vector<unsigned char> random_bytes(std::size_t n);

// `n` random bytes as lower-case hexadecimal (2n characters).
std::string random_hex(std::size_t n);

// A random version 4 UUID in lower-case, 36 characters with hyphens.
std::string uuid_v4();

// RFC 3339 in UTC with millisecond precision: "2026-01-02T03:04:05.678Z".
std::string rfc3339(std::chrono::system_clock::time_point t);

}  // namespace wynd::base
