#include "base/allocator.hpp"

#include <malloc.h>

namespace wynd::base {

void keep_freed_memory_for_reuse() {
    // Either call failing leaves the library's own default in place, which
    // only costs speed.
    (void)::mallopt(M_MMAP_THRESHOLD, kHeapRequestMax);
    (void)::mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
}

}  // namespace wynd::base
