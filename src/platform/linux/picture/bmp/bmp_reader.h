// Kelvane's own reader of BMP pixels, for every layout bmp_layout.h reads.
#pragma once

#include "bmp_layout.h"
#include "pixel_rows.h"

// Hands `sink` the rows of a plain BMP file whose headers `layout`
// describes and whose bits are complete. Uncompressed 24-bit and 8-8-8
// 32-bit rows are handed out where they lie in `file`; the other layouts
// are decoded into the shared decode buffer (decode_buffer.h).
bool DecodeBmp(ByteSpan file, const BmpLayout& layout, const RowsSink& sink);
