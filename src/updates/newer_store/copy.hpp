#pragma once
// Whether the application runs on a history copy of the projects store,
// opened from the newer-store alert.
#include <atomic>

namespace wynd::newer_store {

extern std::atomic<bool> COPY;

}  // namespace wynd::newer_store
