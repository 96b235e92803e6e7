#pragma once
// How the process's heap hands memory back to the system.
//
// A page's fetch streams the runtime's answer through the desktop in chunks of
// up to 256 KiB: each is copied into a buffer on the transfer's thread and
// freed on the main thread once the page took it. With the C library's
// defaults such buffers are mapped and unmapped one by one, or the heap's top
// is given back to the system whenever a burst drains, so every chunk faulted
// in fresh pages and the stream ran at a third of the rate of reading the
// same route with curl. Keeping what is freed for the next chunk costs at most
// the trim threshold of resident memory per heap.
namespace wynd::base {

// Requests of up to this size come from the heap rather than a mapping of
// their own.
inline constexpr int kHeapRequestMax = 1 << 20;
// A heap's free top is given back to the system once it grows past this.
inline constexpr int kHeapTrimThreshold = 16 << 20;

// Sets both; called once at start, before other threads run.
void keep_freed_memory_for_reuse();

}  // namespace wynd::base
