#pragma once
// The account release grants state, registered empty by the setup step with
// its single-permit refresh lock; the grants are built with their own issue.

#include <mutex>

namespace wynd::release_grants {
struct ReleaseGrants {
    std::mutex refresh;  // one refresh at a time
};
}  // namespace wynd::release_grants
