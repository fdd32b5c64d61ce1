// Run-length coded pixels (RLE8, RLE4 and OS/2's RLE24), rows bottom-up.
// Runs and deltas that reach past the picture's edges are clipped: nothing
// is drawn outside it, and what the stream leaves out stays black.
#pragma once

#include <cstdint>

#include "bmp_layout.h"
#include "palette.h"

// Walks the records without drawing them: whether the stream reaches its
// end or the last row before the bytes run out.
bool RleStreamComplete(ByteSpan bits, const BmpLayout& layout);

// Draws the stream into `out`, `layout.width` x `layout.height` pixels of
// 0x00RRGGBB rows top-down, cleared first. False when the bytes run out.
bool DecodeRle(ByteSpan bits, const BmpLayout& layout, const Palette& palette, std::uint32_t* out);
