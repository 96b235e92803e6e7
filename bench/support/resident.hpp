#pragma once
// The process's resident memory, for benchmarks that bound what a transfer
// keeps in memory.

#include <cstdint>
#include <fstream>
#include <string>

namespace wynd::bench {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; 0 when it
// cannot be read.
inline std::uint64_t status_bytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name) {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// VmRSS, in bytes; 0 when it cannot be read.
inline std::uint64_t resident_bytes() { return status_bytes("VmRSS:"); }

// Sets the kernel's peak resident mark (VmHWM) back to the current resident
// size, so that `peak_resident_bytes` gives the peak from here on without
// sampling. False when the kernel does not allow it.
inline bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// VmHWM, in bytes; 0 when it cannot be read.
inline std::uint64_t peak_resident_bytes() { return status_bytes("VmHWM:"); }

}  // namespace wynd::bench
