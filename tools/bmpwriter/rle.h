// Run-length encoders for 8-bit and 4-bit palette indices.
#pragma once

#include "bytes.h"

namespace bmpwriter {

// One row of palette indices; `skipped[i]` marks pixels left out with deltas.
struct IndexRow {
    std::vector<std::uint8_t> indices;
    std::vector<bool> skipped;
};

// Rows bottom-up, as stored; ends each row with end-of-line, the last with
// end-of-bitmap.
Bytes EncodeRle(const std::vector<IndexRow>& rows, int bitsPerIndex);

}  // namespace bmpwriter
