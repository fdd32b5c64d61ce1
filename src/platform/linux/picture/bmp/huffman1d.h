// OS/2 2.x's Huffman 1D bitmaps: 1-bit rows coded as ITU-T T.4's
// one-dimensional runs, packed most significant bit first, rows bottom-up.
// Each row starts with a white run; a white pel is colour-table entry 0 and
// a black one entry 1. An end-of-line code, with any 0 bits of fill before
// it, may come before each row and is not required; the six that end the
// page need not be there. A code that is no run code, an end of line inside
// a row, or a run past the row's end makes the file bad; so do bits that run
// out before the last row.
#pragma once

#include <cstdint>

#include "bmp_layout.h"
#include "palette.h"

// Draws `layout.width` x `layout.height` pixels of 0x00RRGGBB into `out`,
// rows top-down.
bool DecodeHuffman1d(ByteSpan bits, const BmpLayout& layout, const Palette& palette, std::uint32_t* out);
