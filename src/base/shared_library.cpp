#include "base/shared_library.hpp"

#include <dlfcn.h>

namespace wynd::base {

Result<SharedLibrary> SharedLibrary::open(const char* soname, const std::string& what) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return fail(what + " could not be loaded: " + std::string(why ? why : soname) + ".");
    }
    return SharedLibrary(handle, soname, what);
}

void* SharedLibrary::symbol(const char* name) {
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && missing_.empty()) missing_ = name;
    return found;
}

Result<void> SharedLibrary::check() const {
    if (missing_.empty()) return {};
    return fail(what_ + " " + soname_ + " lacks " + missing_ + ".");
}

}  // namespace wynd::base
