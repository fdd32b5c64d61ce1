// Pictures are tens of megabytes of fresh memory each decode, and touching it
// first a 4 KiB page at a time can cost more than the decoding itself. Huge
// pages, where the system gives them on request, cut that to a fraction; they
// need buffers in mappings of their own rather than in the heap.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

inline void AdviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Process-wide: allocations of a megabyte or more get mappings of their own,
// which also go back to the system when freed instead of staying in the heap.
inline void MapLargeBuffersApart() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }
