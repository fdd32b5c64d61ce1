/*
 * Picks out by size alone the headers that need widening, then builds the new file in memory:
 * everything up to the header's end, zeros, the rest of the old file, and last the size and offset
 * fields that the insertion made stale. Widening subtracts the header's size from 64, so it counts
 * on a size no larger than that.
 */
#include "os2_header.h"

#include "byte_reader.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kFullOs2HeaderSize = 64;
constexpr std::size_t kFileSizeField = 2;
constexpr std::size_t kBitsOffsetField = 10;

// Where the fields of the 64-byte header end. A short header that stops
// inside a field holds only part of it, which counts as no field at all.
constexpr std::uint32_t kFieldEnds[] = {16, 20, 24, 28, 32, 36, 40, 42, 44, 46, 48, 52, 56, 60, 64};

std::uint32_t WholeFieldsSize(std::uint32_t size) {
    std::uint32_t whole = kFieldEnds[0];
    // The ends ascend, so the last one that fits wins: a size of 43 gives 42.
    for (std::uint32_t end : kFieldEnds)
        if (end <= size) whole = end;
    return whole;
}

}  // namespace

bool HasShortOs2Header(const BmpLayout& layout) {
    std::uint32_t size = layout.infoSize;
    return size >= 16 && size < kFullOs2HeaderSize && size != 40 && size != 52 && size != 56;
}

bool WidenOs2Header(ByteSpan file, const BmpLayout& layout, std::vector<std::uint8_t>* widened) {
    std::size_t headerEnd = layout.infoAt + layout.infoSize;
    std::uint32_t growth = kFullOs2HeaderSize - layout.infoSize;
    // The second test keeps the 32-bit offset written below from wrapping.
    if (layout.bitsOffset < headerEnd || layout.bitsOffset > UINT32_MAX - growth) return false;
    widened->assign(file.begin(), file.begin() + headerEnd);
    // A 41-byte header keeps 40 bytes; its last byte is cleared.
    std::fill(widened->begin() + layout.infoAt + WholeFieldsSize(layout.infoSize), widened->end(), 0);
    widened->resize(headerEnd + growth);
    widened->insert(widened->end(), file.begin() + headerEnd, file.end());
    WriteU32(*widened, kFileSizeField, static_cast<std::uint32_t>(widened->size()));
    WriteU32(*widened, kBitsOffsetField, layout.bitsOffset + growth);
    WriteU32(*widened, layout.infoAt, kFullOs2HeaderSize);
    return true;
}
