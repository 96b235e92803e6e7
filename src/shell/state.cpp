#include "shell/state.hpp"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace wynd::shell {

void StateMap::missing(const char* type_name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type_name, nullptr, nullptr, &status),
                                                    std::free);
    std::fprintf(stderr, "state not managed for type %s: manage it before reading it\n",
                 status == 0 && readable ? readable.get() : type_name);
    std::fflush(stderr);
    std::abort();
}

}  // namespace wynd::shell
