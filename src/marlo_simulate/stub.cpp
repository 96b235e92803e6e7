#include "marlo_simulate/stub.hpp"

#include <cstdlib>

namespace wynd::marlo_simulate {

bool stub_on(const shell::AppHandle&) {
    const char* value = std::getenv("WYND_MARLO_STUB");
    return value != nullptr && value[0] == '1';
}

}  // namespace wynd::marlo_simulate
