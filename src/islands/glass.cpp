#include "islands/glass.hpp"

#include <cstdlib>
#include <cstring>

namespace wynd::islands::glass {

bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("WYND_NATIVE_GLASS");
        return value == nullptr || std::strcmp(value, "0") != 0;
    }();
    return on;
}

}  // namespace wynd::islands::glass
