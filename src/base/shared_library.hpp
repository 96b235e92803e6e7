#pragma once
// A shared library opened on first use instead of linked.
//
// Every library the executable links is mapped and relocated before main
// runs, and all of that precedes the runtime's spawn. Libraries needed only
// by a later, occasional task (HTTP, picture decoding and encoding) are
// opened by that task instead. They stay open for the life of the process.

#include <string>
#include <utility>

#include "base/error.hpp"

namespace wynd::base {

class SharedLibrary {
public:
    // Opens `soname`; fails with one sentence naming `what` (for instance
    // "The HTTP library") and the loader's reason.
    static Result<SharedLibrary> open(const char* soname, const std::string& what);

    // Points `slot` at the library's function `name`. The first name that is
    // missing is kept for `check`.
    template <class Function>
    void find(const char* name, Function& slot) {
        slot = reinterpret_cast<Function>(symbol(name));
    }

    // Fails, naming the library and the first missing function, when a
    // `find` came back empty.
    Result<void> check() const;

private:
    SharedLibrary(void* handle, std::string soname, std::string what)
        : handle_(handle), soname_(std::move(soname)), what_(std::move(what)) {}
    void* symbol(const char* name);

    void* handle_;
    std::string soname_;
    std::string what_;
    std::string missing_;
};

}  // namespace wynd::base
