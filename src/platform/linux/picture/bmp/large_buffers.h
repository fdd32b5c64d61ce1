// Pictures are tens of megabytes of memory, fresh in each decoding child, and
// touching it first a 4 KiB page at a time can cost more than the decoding
// itself. Huge pages, where the system gives them on request, cut that to a
// fraction.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "base/host_calls.h"

inline void AdviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugePage - 1);
    if (last > first)
        host::calls.madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
