#include "exchange/annotation/lease.hpp"

namespace wynd::annotation {

std::atomic<bool> CAPTURING{false};

Result<CaptureLease> CaptureLease::acquire() {
    bool idle = false;
    if (!CAPTURING.compare_exchange_strong(idle, true, std::memory_order_seq_cst))
        return base::fail("A screenshot is already being captured.");
    return CaptureLease();
}

void CaptureLease::release() {
    if (std::exchange(held_, false)) CAPTURING.store(false, std::memory_order_release);
}

}  // namespace wynd::annotation
