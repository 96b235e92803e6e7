#include "base/random.hpp"

#include <cstdio>
#include <ctime>
#include <sodium.h>

namespace wynd::base {
namespace {
void ensure_sodium() {
    static const bool ready = [] { return sodium_init() >= 0; }();
    (void)ready;
}
}  // namespace

std::vector<unsigned char> random_bytes(std::size_t n) {
    ensure_sodium();
    std::vector<unsigned char> out(n);
    randombytes_buf(out.data(), out.size());
    return out;
}

std::string random_hex(std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (unsigned char b : random_bytes(n)) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string uuid_v4() {
    auto b = random_bytes(16);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buffer;
}

}  // namespace wynd::base
