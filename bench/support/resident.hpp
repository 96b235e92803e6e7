#pragma once
// The process's resident memory, for benchmarks that bound what a transfer
// keeps in memory.

#include <cstdint>
#include <fstream>
#include <string>

namespace wynd::bench {

// VmRSS from /proc/self/status, in bytes; 0 when it cannot be read.
inline std::uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

}  // namespace wynd::bench
