// Run-length encoders for 8-bit and 4-bit palette indices, and for OS/2's
// RLE24 of 24-bit colours.
#pragma once

#include "bytes.h"

namespace bmpwriter {

// One row of palette indices (or 0x00RRGGBB colours for RLE24);
// `skipped[i]` marks pixels left out with deltas.
struct IndexRow {
    std::vector<std::uint32_t> indices;
    std::vector<bool> skipped;
};

// Rows bottom-up, as stored; ends each row with end-of-line, the last with
// end-of-bitmap.
Bytes EncodeRle(const std::vector<IndexRow>& rows, int bitsPerIndex);  // 4, 8 or 24

}  // namespace bmpwriter
