// The encoder of OS/2 2.x's Huffman 1D bitmaps: ITU-T T.4's one-dimensional
// runs, most significant bit first, an end of line before every row and six
// after the last.
#pragma once

#include "bytes.h"

namespace bmpwriter {

// Rows bottom-up, as stored, of 1-bit palette indices: 0 codes as white.
Bytes EncodeHuffman1d(const std::vector<std::vector<bool>>& rows);

}  // namespace bmpwriter
