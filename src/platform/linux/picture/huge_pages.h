// Large pixel buffers are fresh memory each decode, and first touching a
// 4 KiB page at a time costs more than decoding into it; huge pages, where the
// system has them on request, cut that cost to a fraction.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

inline void AdviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
