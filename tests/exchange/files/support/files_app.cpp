#include "exchange/files/support/files_app.hpp"

#include <grp.h>
#include <unistd.h>

namespace wynd::testing {

std::optional<std::string> as_nobody(const std::function<std::string()>& body) {
    return in_child([] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; }, body);
}

}  // namespace wynd::testing
