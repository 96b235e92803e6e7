#include "updates/newer_store/copy.hpp"

namespace wynd::newer_store {

std::atomic<bool> COPY{false};

}  // namespace wynd::newer_store
